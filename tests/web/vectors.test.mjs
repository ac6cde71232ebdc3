// SPDX-License-Identifier: Apache-2.0
// The JavaScript module over every committed vector, as the library is.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { armor, dearmor, open, seal } from "../../web/corvane.js";

const here = fileURLToPath(new URL(".", import.meta.url));
const directory = process.env.CORVANE_VECTORS_DIR ?? join(here, "..", "vectors");

// "key: value" lines, an empty line, then the body bytes to the end.
function parse(data) {
  const fields = {};
  let at = 0;
  for (;;) {
    const lf = data.indexOf(0x0a, at);
    const line = data.subarray(at, lf).toString("utf8");
    at = lf + 1;
    if (line === "") {
      return { fields, body: new Uint8Array(data.subarray(at)) };
    }
    const colon = line.indexOf(":");
    fields[line.slice(0, colon)] = line.slice(colon + 1).replace(/^ /, "");
  }
}

const hex = (text) => new Uint8Array(Buffer.from(text, "hex"));
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

function passphraseOf(f) {
  if ("passphrase" in f) {
    return f.passphrase;
  }
  return "passphrase-hex" in f ? hex(f["passphrase-hex"]) : null;
}

async function outcome(work) {
  try {
    return { status: "success", value: await work() };
  } catch (error) {
    assert.equal(error.name, "CorvaneError", String(error));
    return { status: error.status };
  }
}

const checks = {
  async open(f, body) {
    const result = await outcome(async () => {
      const envelope = f.armored === "yes" ? dearmor(body) : body;
      return open(envelope, passphraseOf(f), { now: BigInt(f.now) });
    });
    assert.equal(result.status, f.expect);
    if (result.status === "success") {
      assert.equal(sha256(result.value.message), f["message-sha256"]);
    }
  },
  async seal(f, body) {
    const envelope = await seal({
      sender: hex(f["sender-hex"]),
      recipient: hex(f["recipient-hex"]),
      subject: hex(f["subject-hex"]),
      message: hex(f["message-hex"]),
      passphrase: passphraseOf(f),
      hours: Number(f["expiry-hours"]),
      userFlag: Number(f["user-flag"]),
      draw: hex(f["random-hex"]),
      now: BigInt(f.created),
    });
    assert.deepEqual(envelope, body);
  },
  async armor(f, body) {
    assert.equal(armor(hex(f["envelope-hex"])), new TextDecoder().decode(body));
  },
  async dearmor(f, body) {
    const result = await outcome(() => dearmor(body));
    assert.equal(result.status, f.expect);
    if (result.status === "success") {
      assert.equal(sha256(result.value), f["envelope-sha256"]);
    }
  },
};

const names = readdirSync(directory)
  .filter((name) => name.endsWith(".vector"))
  .sort();

test("the vectors are there", () => assert.ok(names.length > 0, directory));

for (const name of names) {
  const { fields, body } = parse(readFileSync(join(directory, name)));
  const kind = fields.kind ?? "open";
  // Expansion and derivation are internal steps; the seal and open vectors
  // check them through the module's interface.
  if (kind in checks) {
    test(name, () => checks[kind](fields, body));
  }
}
