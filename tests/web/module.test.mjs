// SPDX-License-Identifier: Apache-2.0
// The module's own rules beyond the vectors: the status of each refusal,
// the limits on texts and passphrases, the armor reader's mends and the
// readable lines' spaces, what it wipes and leaves, armor in slices.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import {
  armor,
  armorInSlices,
  CorvaneError,
  dearmor,
  dearmorInSlices,
  inspect,
  open,
  seal,
  utcText,
} from "../../web/corvane.js";

const data = new URL("../data/", import.meta.url);
const goldenEnvelope = new Uint8Array(readFileSync(new URL("golden.envelope", data)));
const goldenArmor = readFileSync(new URL("golden.armor", data), "utf8");

const base = { sender: "alice", recipient: "bob", subject: "s", message: "m" };
const sealed = await seal({ ...base, passphrase: "pass", hours: 1, now: 1000 });
const with_ = (bytes, at, values) => {
  const copy = bytes.slice();
  copy.set(values, at);
  return copy;
};

const kRefusals = [
  { name: "seal without a sender", run: () => seal({ ...base, sender: undefined }), status: "invalid" },
  { name: "seal without a subject", run: () => seal({ ...base, subject: null }), status: "invalid" },
  { name: "seal a message of a number", run: () => seal({ ...base, message: 5 }), status: "invalid" },
  { name: "seal a passphrase of a number", run: () => seal({ ...base, passphrase: 5 }), status: "invalid" },
  { name: "seal with 43 bytes drawn", run: () => seal({ ...base, draw: new Uint8Array(43) }), status: "invalid" },
  { name: "seal with -1 hours", run: () => seal({ ...base, hours: -1 }), status: "invalid" },
  { name: "seal with 2^32 hours", run: () => seal({ ...base, hours: 2 ** 32 }), status: "invalid" },
  { name: "seal at a time before 1970", run: () => seal({ ...base, now: -1 }), status: "invalid" },
  // Refused before a byte of it is read: the allocation is never touched.
  { name: "seal 2^31 bytes", run: () => seal({ ...base, message: new Uint8Array(2 ** 31) }), status: "crypto" },
  { name: "open 759 bytes", run: () => open(sealed.subarray(0, 759), "pass"), status: "invalid" },
  { name: "open a string", run: () => open("CRVN1", "pass"), status: "invalid" },
  { name: "open another magic", run: () => open(with_(sealed, 4, [0x32]), "pass"), status: "invalid" },
  { name: "open expired, wrong passphrase", run: () => open(sealed, "x", { now: 4601 }), status: "expired" },
  { name: "open in its last second", run: () => open(sealed, "x", { now: 4600 }), status: "crypto" },
  { name: "open cut short", run: () => open(sealed.subarray(0, 760), "pass", { now: 0 }), status: "invalid" },
  { name: "open without the passphrase", run: () => open(sealed, null, { now: 0 }), status: "crypto" },
  { name: "inspect another magic", run: async () => inspect(with_(sealed, 0, [0])), status: "invalid" },
  { name: "armor 759 bytes", run: async () => armor(new Uint8Array(759)), status: "invalid" },
  { name: "dearmor a number", run: async () => dearmor(7), status: "invalid" },
  // 2^64 is one past the largest time, never taken modulo 2^64 as 0.
  { name: "seal at 2^64 seconds", run: () => seal({ ...base, now: 2n ** 64n }), status: "invalid" },
  { name: "open at 2^64 seconds", run: () => open(sealed, "pass", { now: 2n ** 64n }), status: "invalid" },
  { name: "open a zero byte, then an envelope", run: () => open(with_(new Uint8Array(sealed.length + 1), 1, sealed), "pass"), status: "invalid" },
];

for (const { name, run, status } of kRefusals) {
  test(`refused: ${name}`, async () => {
    await assert.rejects(run(), (error) => {
      assert.ok(error instanceof CorvaneError, String(error));
      assert.equal(error.status, status, error.message);
      return true;
    });
  });
}

test("text fields are cut to 127, 127 and 255 bytes", async () => {
  const long = "é".repeat(200); // two bytes each: the cut splits one
  const e = await seal({ sender: long, recipient: long, subject: long, message: "" });
  const field = (at, size) => e.subarray(at, at + size);
  assert.deepEqual(field(8, 128), with_(new Uint8Array(128), 0, new TextEncoder().encode(long).subarray(0, 127)));
  assert.equal(field(136, 128)[127], 0);
  assert.equal(field(264, 256).indexOf(0), 255);
  assert.equal(inspect(e).sender, "é".repeat(63) + "\ufffd");
});

const kPassphrases = [
  { name: "the first 256 bytes count", seal: "p".repeat(256) + "x", open: "p".repeat(256) + "y", opens: true },
  { name: "255 bytes are not 256", seal: "p".repeat(256), open: "p".repeat(255), opens: false },
  { name: "a string ends at a zero byte", seal: "abc\0def", open: new Uint8Array([97, 98, 99, 0, 1]), opens: true },
  { name: "a zero byte first is none", seal: new Uint8Array([0, 1]), open: null, opens: true, flag: false },
  { name: "empty is none", seal: "", open: null, opens: true, flag: false },
  { name: "bytes and their UTF-8 text agree", seal: "ü", open: new Uint8Array([0xc3, 0xbc]), opens: true },
];

for (const c of kPassphrases) {
  test(`passphrase: ${c.name}`, async () => {
    const e = await seal({ ...base, passphrase: c.seal });
    assert.equal(inspect(e).passphrase, c.flag ?? true);
    const opening = open(e, c.open);
    if (c.opens) {
      assert.equal(new TextDecoder().decode((await opening).message), "m");
    } else {
      await assert.rejects(opening, { status: "crypto" });
    }
  });
}

// The golden armored text as people pass it on: each row changes its lines.
const lines = goldenArmor.split("\n").slice(0, -1);
const separator = lines.indexOf("");
const kDecorations = [
  { name: "a trailing space on every line", edit: (l) => l + " " },
  { name: "trailing tabs and spaces", edit: (l) => l + "\t \t" },
  { name: "a separator of one space", edit: (l, i) => (i === separator ? " " : l) },
  { name: "a separator of a tab, CR LF", edit: (l, i) => (i === separator ? "\t" : l) + "\r" },
  { name: "indented by four spaces", edit: (l) => "    " + l },
  { name: "indented by a tab, CR LF", edit: (l) => "\t" + l + "\r" },
  { name: "quoted, a bare '>' between", edit: (l) => (l ? "> " + l : ">") },
  { name: "quoted, '> ' between", edit: (l) => "> " + l },
  { name: "quoted twice", edit: (l) => (l ? "> > " + l : "> >") },
  { name: "quoted twice, '>>'", edit: (l) => ">> " + l },
  { name: "quoted, trailing spaces, CR LF", edit: (l) => "> " + l + "  \r" },
  { name: "a separator holding a dot", edit: (l, i) => (i === separator ? "." : l + " "), fails: true },
  { name: "a separator quoted with text", edit: (l, i) => (i === separator ? "> x" : "> " + l), fails: true },
  { name: "the separator line removed", edit: (l, i) => (i === separator ? null : l + " "), fails: true },
];

for (const { name, edit, fails } of kDecorations) {
  test(`dearmor mends: ${name}`, () => {
    const text = lines.map(edit).filter((l) => l !== null).join("\n") + "\n";
    if (fails) {
      assert.throws(() => dearmor(text), { status: "invalid" });
    } else {
      assert.deepEqual(dearmor(text), goldenEnvelope);
      assert.deepEqual(dearmor(new TextEncoder().encode("Hi,\n\n" + text)), goldenEnvelope);
    }
  });
}

// The Sender line armor writes for a sender of these bytes.
const kReadable = [
  { name: "right-to-left override", sender: "a\u202eb", line: "a   b" },
  { name: "isolates", sender: "\u2066x\u2069", line: "   x   " },
  { name: "marks", sender: "\u200e\u200f\u061c.", line: "        ." },
  { name: "a lone CSI byte", sender: [0x78, 0x9b, 0x32, 0x4a], line: "x 2J" },
  { name: "a UTF-8 C1 control", sender: "x\u0085", line: "x  " },
  { name: "C0 controls and DEL", sender: "a\tb\r\nc\x7f", line: "a b  c " },
  { name: "every fifth dash", sender: "----------", line: "---- ---- " },
  { name: "dashes not in one run", sender: "x-y-z-w-v-u", line: "x-y-z-w-v-u" },
  { name: "letters and symbols kept", sender: "é € \u2027 😀", line: "é € \u2027 😀" },
  { name: "a line separator", sender: "a\u2028b", line: "a   b" },
];

for (const { name, sender, line } of kReadable) {
  test(`readable line: ${name}`, async () => {
    const bytes = typeof sender === "string" ? new TextEncoder().encode(sender) : Uint8Array.from(sender);
    const text = armor(with_(new Uint8Array(760), 8, bytes));
    assert.equal(text.split("\n")[3], "Sender: " + line);
  });
}

// Texts the library's reader refuses or reads, with its words.
const kDearmored = [
  { name: "a begin marker running into an end marker",
    text: "-----BEGIN CORVANE ENVELOPE----------END CORVANE ENVELOPE-----\n",
    says: "the armored block has no empty line between its header lines and its body" },
  { name: "a zero byte before the text", text: with_(new Uint8Array(goldenArmor.length + 1), 1,
    new TextEncoder().encode(goldenArmor)), says: "the armored block has no end marker" },
  { name: "the end marker as the text's last bytes, no line end", text: goldenArmor.slice(0, -1) },
];

for (const { name, text, says } of kDearmored) {
  test(`dearmor: ${name}`, () => {
    if (says === undefined) {
      assert.deepEqual(dearmor(text), goldenEnvelope);
    } else {
      assert.throws(() => dearmor(text), { status: "invalid", message: says });
    }
  });
}

test("the largest time the tool names as a date is 9999-12-31T23:59:59Z", async () => {
  assert.equal(utcText(253402300799n), "9999-12-31T23:59:59Z");
  assert.equal(utcText(253402300800n), "253402300800 seconds after 1970-01-01T00:00:00Z");
  const e = await seal({ ...base, now: 253402300799 - 3600, hours: 1 });
  await assert.rejects(open(e, null, { now: 253402300800 }),
    { status: "expired", message: "the envelope expired at 9999-12-31T23:59:59Z" });
});

// What seal and open are given is theirs to keep: the caller's bytes stay as
// they were, and what the module copied (a string passphrase's bytes, the
// SHA-256 input) is all zeros once they return.
test("seal and open leave the caller's bytes and wipe their own copies", async () => {
  const subtle = globalThis.crypto.subtle;
  const digest = subtle.digest;
  const encode = TextEncoder.prototype.encode;
  const hashed = [];
  const encoded = [];
  subtle.digest = function (name, data) {
    hashed.push(data);
    return digest.call(this, name, data);
  };
  TextEncoder.prototype.encode = function (text) {
    const bytes = encode.call(this, text);
    if (text === "a string passphrase") {
      encoded.push(bytes);
    }
    return bytes;
  };
  try {
    const passphrase = new TextEncoder().encode("bytes of a passphrase");
    const draw = Uint8Array.from({ length: 44 }, (_, i) => i + 1);
    const e = await seal({ ...base, passphrase, draw });
    assert.deepEqual(passphrase, new TextEncoder().encode("bytes of a passphrase"));
    assert.deepEqual(draw, Uint8Array.from({ length: 44 }, (_, i) => i + 1));
    await open(e, passphrase);
    assert.deepEqual(passphrase, new TextEncoder().encode("bytes of a passphrase"));
    const s = await seal({ ...base, passphrase: "a string passphrase" });
    await open(s, "a string passphrase");
    assert.equal(hashed.length, 4);
    assert.equal(encoded.length, 2);
    for (const copy of [...hashed, ...encoded]) {
      assert.ok(copy.every((b) => b === 0), "a copy was left unwiped");
    }
  } finally {
    subtle.digest = digest;
    TextEncoder.prototype.encode = encode;
  }
});

test("armor and dearmor in slices give what they give at once", async () => {
  // Several slices of 1 MiB, and an end that is no slice's.
  const e = await seal({ ...base, message: new Uint8Array(3 * 1024 * 1024 + 7).fill(0xa5) });
  const shares = [];
  const text = await armorInSlices(e, (share) => shares.push(share));
  assert.equal(text, armor(e));
  assert.deepEqual(await dearmorInSlices("Hi,\n\n" + text, (share) => shares.push(share)), e);
  assert.ok(shares.every((share) => share >= 0 && share <= 1), String(shares));
  await assert.rejects(dearmorInSlices(text.slice(0, 100)), { status: "invalid" });
});

test("the golden envelope armors to the golden text", () => {
  assert.equal(armor(goldenEnvelope), goldenArmor);
  assert.deepEqual(dearmor(goldenArmor), goldenEnvelope);
});

// Node 18 has no global WebCrypto unless a flag asks for it.
test("seals and opens without a global crypto", () => {
  const script = `delete globalThis.crypto;
    const m = await import(${JSON.stringify(new URL("../../web/corvane.js", import.meta.url).href)});
    const e = await m.seal({ sender: "a", recipient: "b", subject: "", message: "m", passphrase: "p" });
    const { message } = await m.open(e, "p");
    process.stdout.write(typeof globalThis.crypto + " " + new TextDecoder().decode(message));`;
  const out = execFileSync(process.execPath, ["--input-type=module", "-e", script]);
  assert.equal(out.toString(), "undefined m");
});
