// SPDX-License-Identifier: Apache-2.0
// Writes corvane.html: page.html with its style, zxcvbn's matching and
// scoring, and the module with the page's code inlined, each allowed by its hash in the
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

// zxcvbn's matching and scoring, as published in its lib/ folder, behind a
// loader of the four CommonJS files they need; its licence comes first.
// The page rates passphrases with them (passphraseStrength in corvane.js)
// as globalThis.zxcvbnParts.
const zxcvbnLicense = read("node_modules/zxcvbn/LICENSE.txt");
if (zxcvbnLicense.includes("*/")) {
  throw new Error("zxcvbn's LICENSE.txt cannot be put in a comment");
}
const zxcvbnFiles = ["matching", "scoring", "frequency_lists", "adjacency_graphs"];
const zxcvbnSources = zxcvbnFiles.map((name) =>
  `${JSON.stringify("./" + name)}: function (module, exports, require) {\n` +
  read(`node_modules/zxcvbn/lib/${name}.js`).replace(/\n\/\/# sourceMappingURL=.*\s*$/, "\n") +
  "\n}");
const zxcvbn = inlinable("zxcvbn", `/* zxcvbn: ${zxcvbnLicense}*/
(() => {
  const sources = {${zxcvbnSources.join(",\n")}};
  const loaded = {};
  const require = (name) => {
    if (!(name in loaded)) {
      const module = { exports: {} };
      loaded[name] = module;
      sources[name](module, module.exports, require);
    }
    return loaded[name].exports;
  };
  globalThis.zxcvbnParts = { matching: require("./matching"), scoring: require("./scoring") };
})();
`, "script");

// page.js imports from corvane.js as any caller would. The module becomes a
// function scope whose exports alone reach page.js: a name it does not
// export is a ReferenceError on the page, as it is under node.
const corvane = read("corvane.js");
const exported = [...corvane.matchAll(/^export (?:async )?(?:function|class|const) (\w+)/gm)]
  .map((m) => m[1]);
const pageCode = read("page.js");
const importLine = /^import \{([^}]*)\} from "\.\/corvane\.js";\n/m;
const imports = importLine.exec(pageCode);
if (!imports) {
  throw new Error('page.js: its one import from "./corvane.js" is missing');
}
const imported = imports[1].split(",").map((name) => name.trim()).filter(Boolean);
const missing = imported.filter((name) => !exported.includes(name));
if (missing.length > 0) {
  throw new Error(`page.js imports what corvane.js does not export: ${missing.join(", ")}`);
}
const module = inlinable("corvane.js + page.js",
  `const { ${imported.join(", ")} } = (() => {\n` +
  corvane.replace(/^export /gm, "") +
  `\nreturn { ${exported.join(", ")} };\n})();\n` +
  pageCode.replace(importLine, ""), "script");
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
