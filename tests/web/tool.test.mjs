// SPDX-License-Identifier: Apache-2.0
// Round trips between the JavaScript module and the C library, through the
// corvane tool: what one seals the other opens, armored or not.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { EXPLANATION, armor, dearmor, inspect, open, seal } from "../../web/corvane.js";

const tool = process.env.CORVANE_TOOL;
const skip = tool ? false : "CORVANE_TOOL is not set";
const work = mkdtempSync(join(tmpdir(), "corvane-web-"));
after(() => rmSync(work, { recursive: true, force: true }));

const passphrase = "gijof-silos-derit-taval-letit-fitoz-besom-dikat";
const passphraseFile = join(work, "passphrase");
writeFileSync(passphraseFile, passphrase + "\n");

function file(name, bytes) {
  const path = join(work, name);
  writeFileSync(path, bytes);
  return path;
}

function corvane(...args) {
  return spawnSync(tool, args, { encoding: "buffer" });
}

const everyByte = Uint8Array.from({ length: 256 }, (_, i) => i);
const kMessages = [
  { name: "empty", message: new Uint8Array(0) },
  { name: "text", message: "Grüße, Bob: the figures are in.\n" },
  { name: "every byte value", message: everyByte },
  { name: "100 KiB", message: new Uint8Array(100 * 1024).map((_, i) => (i * 7) & 0xff) },
];

const bytesOf = (message) =>
  typeof message === "string" ? new TextEncoder().encode(message) : message;

for (const { name, message } of kMessages) {
  test(`sealed here, opened by the tool: ${name}`, { skip }, async () => {
    const envelope = await seal({
      sender: "alice@example.org",
      recipient: "bob@example.org",
      subject: "figures",
      message,
      passphrase,
      hours: 24,
    });
    for (const [form, bytes] of [
      ["binary", envelope],
      ["armored", armor(envelope)],
    ]) {
      const input = file(`js-${form}`, bytes);
      const output = join(work, `js-${form}.out`);
      const run = corvane("open", "--passphrase-file", passphraseFile, "-o", output, input);
      assert.equal(run.status, 0, `${form}: ${run.stderr}`);
      assert.deepEqual(new Uint8Array(readFileSync(output)), bytesOf(message), form);
    }
  });

  test(`sealed by the tool, opened here: ${name}`, { skip }, async () => {
    const input = file("tool-message", bytesOf(message));
    const sealArgs = ["seal", "--from", "alice@example.org", "--to", "bob@example.org",
      "--subject", "figures", "--user-flag", "--passphrase-file", passphraseFile];
    execFileSync(tool, [...sealArgs, "-o", join(work, "e"), input]);
    const binary = new Uint8Array(readFileSync(join(work, "e")));
    const text = execFileSync(tool, [...sealArgs, "-a", input]).toString("utf8");
    for (const envelope of [binary, dearmor(text)]) {
      const opened = await open(envelope, passphrase);
      assert.deepEqual(opened.message, bytesOf(message));
      assert.deepEqual(opened.header, inspect(envelope));
      assert.equal(opened.header.sender, "alice@example.org");
      assert.equal(opened.header.passphrase, true);
      assert.equal(opened.header.userFlag, true);
      assert.equal(opened.header.expiresAt, 0);
    }
    // The same envelope, armored here, is the tool's text byte for byte.
    assert.equal(armor(dearmor(text)), text);
  });
}

test("a wrong passphrase fails on both sides", { skip }, async () => {
  const envelope = await seal({
    sender: "a", recipient: "b", subject: "", message: "m", passphrase: passphrase + "x",
  });
  const run = corvane("open", "--passphrase-file", passphraseFile, "-o", join(work, "no"),
    file("wrong", envelope));
  assert.equal(run.status, 3, String(run.stderr));
  const text = execFileSync(tool, ["seal", "--from", "a", "--to", "b",
    "--passphrase-file", passphraseFile, "-a", file("m", "m")]).toString();
  await assert.rejects(open(dearmor(text), passphrase + "x"), { status: "crypto" });
});

test("the note before the armored text: the tool's words are the page's, and both read past it", { skip }, async () => {
  const message = file("explained", "m");
  for (const output of [[], ["-o", join(work, "explained.asc")]]) {
    const run = corvane("seal", "--from", "a", "--to", "b", "--passphrase-file",
      passphraseFile, "-a", "--explain", ...output, message);
    assert.equal(run.status, 0, String(run.stderr));
    const text = output.length ? readFileSync(output[1], "utf8") : run.stdout.toString();
    assert.ok(text.startsWith(EXPLANATION + "-----BEGIN CORVANE ENVELOPE-----\n"), text);
    assert.deepEqual((await open(dearmor(text), passphrase)).message, bytesOf("m"));
    const opened = corvane("open", "--passphrase-file", passphraseFile,
      file("explained-here.asc", EXPLANATION + armor(dearmor(text))));
    assert.equal(opened.status, 0, String(opened.stderr));
    assert.equal(opened.stdout.toString(), "m");
  }
});

// Dash runs in a readable line, around and between other characters: the
// module writes each line as the library does.
test("readable lines with dashes are the tool's, byte for byte", { skip }, () => {
  for (const sender of ["--é---", "-----", "é-----é", "a-b--c---d----e-----f", "----é-"]) {
    const text = execFileSync(tool, ["seal", "--from", sender, "--to", "b", "--no-passphrase",
      "-a", file("dashes", "m")], { stdio: ["ignore", "pipe", "ignore"] }).toString("utf8");
    assert.equal(armor(dearmor(text)), text, sender);
  }
});
