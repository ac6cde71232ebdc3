// SPDX-License-Identifier: Apache-2.0
// Writes corvane.html: page.html with its style, the zxcvbn bundle and the
// module with the page's code inlined, each allowed by its hash in the
// page's Content-Security-Policy, so that the one file loads nothing else.
//   node build_page.mjs OUTPUT
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const here = (name) => fileURLToPath(new URL(name, import.meta.url));
const read = (name) => readFileSync(here(name), "utf8");

// Text that would end an inline element early or change how the HTML
// parser reads a script: never inlined.
function inlinable(name, text, tag) {
  const bad = new RegExp(`</${tag}|<!--|<script`, "i").exec(text);
  if (bad) {
    throw new Error(`${name}: "${bad[0]}" cannot be inlined in <${tag}>`);
  }
  return text;
}

const hash = (text) =>
  `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;

const style = inlinable("page.css", read("page.css"), "style");
// The bundle as published, with its licence and without the pointer to a
// source map that no one could fetch.
const zxcvbnLicense = read("node_modules/zxcvbn/LICENSE.txt");
if (zxcvbnLicense.includes("*/")) {
  throw new Error("zxcvbn's LICENSE.txt cannot be put in a comment");
}
const zxcvbn = inlinable("zxcvbn", `/* zxcvbn: ${zxcvbnLicense}*/\n` +
  read("node_modules/zxcvbn/dist/zxcvbn.js").replace(/\n\/\/# sourceMappingURL=.*\s*$/, "\n"),
  "script");
const module = inlinable("corvane.js + page.js",
  read("corvane.js") + "\n" + read("page.js"), "script");
const zxcvbnVersion = JSON.parse(read("node_modules/zxcvbn/package.json")).version;

const policy = [
  "default-src 'none'",
  `script-src ${hash(zxcvbn)} ${hash(module)}`,
  `style-src ${hash(style)}`,
  "img-src 'none'",
  "form-action 'none'",
  "base-uri 'none'",
].join("; ");

let page = read("page.html");
const slots = {
  "@POLICY@": policy,
  "@STYLE@": style,
  "@ZXCVBN@": zxcvbn,
  "@ZXCVBN_VERSION@": zxcvbnVersion,
  "@MODULE@": module,
};
for (const [slot, text] of Object.entries(slots)) {
  if (page.split(slot).length !== 2) {
    throw new Error(`page.html: ${slot} must appear exactly once`);
  }
  page = page.replace(slot, () => text);
}
writeFileSync(process.argv[2], page);
