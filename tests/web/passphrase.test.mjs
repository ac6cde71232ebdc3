// SPDX-License-Identifier: Apache-2.0
// The module's passphrase verdicts: the table the tool's tests run too, and
// random strings of 16 printable characters, never refused.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { test } from "node:test";

import { passphraseStrength } from "../../web/corvane.js";

// zxcvbn's matching and scoring, as the page bundles them.
const fromWeb = createRequire(new URL("../../web/package.json", import.meta.url));
const zxcvbn = { matching: fromWeb("zxcvbn/lib/matching"), scoring: fromWeb("zxcvbn/lib/scoring") };

const table = readFileSync(new URL("../vectors/passphrase_verdicts.tsv", import.meta.url), "utf8");
const rows = table.split("\n").filter((line) => line !== "" && !line.startsWith("#"))
  .map((line) => {
    const [name, verdict, ...rest] = line.split("\t");
    return { name, verdict, passphrase: rest.join("\t") };
  });

test("the shared table is read", () => {
  assert.ok(rows.length > 100, `${rows.length} rows`);
});

for (const { name, verdict, passphrase } of rows) {
  test(`verdict: ${name}`, () => {
    const rated = passphraseStrength(passphrase, zxcvbn);
    assert.equal(rated.verdict, verdict, `rated ${rated.bits.toFixed(1)} bits`);
  });
}

test("a random string of 16 printable characters is never refused", () => {
  // A fixed xorshift draw, so that a failure names the same string again.
  let state = 0x2545f491;
  const next = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) % 95;
  };
  for (let i = 0; i < 400; ++i) {
    const text = Array.from({ length: 16 }, () => String.fromCharCode(32 + next())).join("");
    const rated = passphraseStrength(text, zxcvbn);
    assert.notEqual(rated.verdict, "refuse", `${JSON.stringify(text)}: ${rated.bits} bits`);
  }
});

test("what counts: the first 256 bytes, up to a zero byte; bytes or a string alike", () => {
  const strong = "siguh-supom-lugur-fohaf-togad-keruz-hakid-varag";
  const cases = [
    ["empty", "", 0],
    ["none", null, 0],
    ["cut at 256 bytes", "a".repeat(300), passphraseStrength("a".repeat(256), zxcvbn).bits],
    ["cut at a zero byte", "password\u0000" + strong, passphraseStrength("password", zxcvbn).bits],
    ["as bytes", new TextEncoder().encode(strong), passphraseStrength(strong, zxcvbn).bits],
  ];
  for (const [name, passphrase, bits] of cases) {
    assert.equal(passphraseStrength(passphrase, zxcvbn).bits, bits, name);
  }
  const bytes = new TextEncoder().encode(strong);
  passphraseStrength(bytes, zxcvbn);
  assert.deepEqual(bytes, new TextEncoder().encode(strong), "the caller's bytes are left as they were");
});
