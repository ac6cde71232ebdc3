// SPDX-License-Identifier: Apache-2.0
// The page's own code: the Open and Seal panels, the strength rating and
// Generate, Reply sealed, progress. It uses corvane.js as any caller would.
//
// Every text from an envelope reaches the page through textContent, never
// as markup. The Open field's passphrase goes once it has opened; the Seal
// field's stays for the sender to copy, and both go with the page.
import {
  COMFORT_BITS,
  CorvaneError,
  EXPLANATION,
  HEADER_SIZE,
  MAX_MESSAGE_LEN,
  REFUSE_BITS,
  armorInSlices,
  dearmor,
  dearmorInSlices,
  firstBlock,
  inspect,
  isEnvelope,
  open,
  passphraseStrength,
  seal,
  utcText,
} from "./corvane.js";

const $ = (id) => document.getElementById(id);
const MIB = 1024 * 1024;
// Beyond these the page shows only the start of a message, and offers to
// save the whole: laying out megabytes of text, or of binary bytes drawn
// as text, would freeze the browser for minutes.
const SHOWN_TEXT = 1 * MIB;
const SHOWN_BINARY = 4 * 1024;
const SHOWN_ARMOR = 8 * MIB;
// The characters the tool refuses in from, to and subject: C0 controls,
// DEL, C1 controls, and those that reorder bidirectional text.
const CONTROL = /[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u180e\u200b-\u200f\u2028-\u202e\u2060-\u206f\ufeff\ufff9-\ufffb\u{e0000}-\u{e007f}]/u;
// A header text as the page shows it: each of those characters written as
// its code point ("\u202E"), as the tool's inspect escapes them, so that a
// sender or subject from someone else can neither show in another order
// than it reads (a name ending "gpj.exe" shown as "exe.jpg") nor hide.
const CONTROLS = new RegExp(CONTROL.source, "gu");
const shownHeaderText = (text) =>
  text.replace(CONTROLS, (c) => `\\u${c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")}`);
const FIELD_LIMITS = [
  ["seal-from", "From", 127],
  ["seal-to", "To", 127],
  ["seal-subject", "Subject", 255],
];

function say(element, text, kind = "") {
  element.textContent = text;
  element.className = kind;
}

// Lets the page paint what it was just told before a long step begins.
const breathe = () => new Promise((resolve) => setTimeout(resolve, 20));

// A progress bar: a fraction, or null for "working" without one.
function progress(bar, fraction) {
  bar.hidden = fraction === undefined;
  if (fraction === null) {
    bar.removeAttribute("value");
  } else if (fraction !== undefined) {
    bar.max = 1;
    bar.value = fraction;
  }
}

function sizeText(n) {
  return n >= MIB ? `${(n / MIB).toFixed(1)} MiB` : `${n} bytes`;
}

// A file's bytes, with the share read shown on `bar`.
function readFile(file, bar) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) {
        progress(bar, event.loaded / event.total);
      }
    };
    reader.onload = () => resolve(new Uint8Array(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

// Offers bytes (or a text) for download under `name`; nothing leaves the
// browser.
function save(content, name, type) {
  const url = URL.createObjectURL(new Blob([content], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// What went wrong, in the tool's words where it has them.
function failureText(error, what) {
  if (error instanceof CorvaneError) {
    if (error.status === "nomem") {
      return `${what} does not fit in this browser's memory; ` +
        "the corvane tool handles messages of any size up to 2 GiB";
    }
    return error.message;
  }
  if (error instanceof RangeError || error?.name === "NotReadableError") {
    return `${what} does not fit in this browser's memory (${error.message})`;
  }
  return `${what} failed: ${error?.message ?? error}`;
}

// A name for a saved file from a text (a subject, a file's name): the
// characters file systems refuse or treat apart replaced by "_", no dots or
// blanks at its ends, at most 100 characters, never a device name; "" when
// nothing is left.
function safeFileName(text) {
  let name = [...text.replace(/[\u0000-\u001f\u007f-\u009f/\\:*?"<>|]/gu, "_")]
    .slice(0, 100).join("").replace(/^[. ]+|[. ]+$/g, "");
  if (/^(con|prn|aux|nul|com\d|lpt\d)(\..*)?$/i.test(name)) {
    name = "_" + name;
  }
  return name;
}

// ---- Tabs ----------------------------------------------------------------

const PANELS = ["open", "seal"];

function showPanel(name, focus = false) {
  for (const panel of PANELS) {
    const tab = $(`tab-${panel}`);
    $(`${panel}-panel`).hidden = panel !== name;
    tab.setAttribute("aria-selected", String(panel === name));
    tab.tabIndex = panel === name ? 0 : -1;
    if (panel === name && focus) {
      tab.focus();
    }
  }
}

// The arrow keys, Home and End move between the tabs, as in any tab list.
function tabKey(event) {
  const at = PANELS.findIndex((panel) => $(`tab-${panel}`) === event.target);
  const to = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: PANELS.length - 1 }[event.key];
  if (at < 0 || to === undefined) {
    return;
  }
  event.preventDefault();
  showPanel(PANELS[(to + PANELS.length) % PANELS.length], true);
}

// ---- Open ----------------------------------------------------------------

let openFile = null;
let openedMessage = null;
let openedHeader = null;
let openedName = "message"; // what Save names the message

function chooseOpenFile(file) {
  openFile = file;
  say($("open-status"), file ? `File: ${file.name} (${sizeText(file.size)})` : "");
}

function clearOpened() {
  openedMessage?.fill(0);
  openedMessage = null;
  openedHeader = null;
  $("opened").hidden = true;
  const fields = ["sender", "recipient", "subject", "created", "expires", "protection", "message"];
  for (const id of fields) {
    $(`opened-${id}`).textContent = "";
  }
}

// The bytes of a text or file as a string of one character per byte, for
// searching a mail's headers.
function byteString(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return text;
}

function quotedPrintable(body) {
  const text = body.replace(/=\r?\n/g, "");
  const out = new Uint8Array(text.length);
  let n = 0;
  for (let i = 0; i < text.length; ++i) {
    const hex = text[i] === "=" ? text.substr(i + 1, 2) : "";
    if (/^[0-9A-Fa-f]{2}$/.test(hex)) {
      out[n++] = parseInt(hex, 16);
      i += 2;
    } else {
      out[n++] = text.charCodeAt(i);
    }
  }
  return out.subarray(0, n);
}

// The bodies of a mail's parts sent as base64 or quoted-printable, decoded:
// where an envelope hides when a mail program wrapped it (an attachment, or
// armored text in a quoted-printable body). Not a MIME parser, only what
// finds those: each such part's body runs from the empty line after its
// header to the next boundary line.
function* mailParts(input) {
  const text = typeof input === "string" ? input : byteString(input);
  const boundaries = [...text.matchAll(/boundary="?([^";\r\n]+)"?/gi)].map((m) => "\n--" + m[1]);
  const encoding = /^content-transfer-encoding:[ \t]*(base64|quoted-printable)[ \t]*\r?$/gim;
  for (let match; (match = encoding.exec(text)) !== null; ) {
    const blank = /\r?\n\r?\n/g;
    blank.lastIndex = match.index;
    if (blank.exec(text) === null) {
      return;
    }
    const start = blank.lastIndex;
    const ends = boundaries.map((b) => text.indexOf(b, start)).filter((at) => at >= 0);
    const end = Math.min(...ends, text.length);
    const body = text.slice(start, end);
    if (match[1].toLowerCase() === "quoted-printable") {
      yield quotedPrintable(body);
      continue;
    }
    let decoded = null;
    try {
      decoded = atob(body.replace(/[^A-Za-z0-9+/=]/g, ""));
    } catch {
      continue; // not base64 after all
    }
    yield Uint8Array.from(decoded, (c) => c.charCodeAt(0));
  }
}

// The envelope in what was given: a binary envelope as it is, else the
// first armored block in the text, else one inside a mail's encoded parts.
// A block that decodes to no envelope is kept for opening to refuse when
// nothing better is found.
async function envelopeIn(input, bar) {
  let found = null;
  const candidates = function* () {
    yield input;
    yield* mailParts(input);
  };
  for (const candidate of candidates()) {
    if (candidate instanceof Uint8Array && isEnvelope(candidate)) {
      return candidate;
    }
    let envelope;
    try {
      envelope = await dearmorInSlices(candidate, (share) => progress(bar, share));
    } catch (error) {
      if (error.status === "invalid") {
        continue;
      }
      throw error;
    }
    if (isEnvelope(envelope)) {
      return envelope;
    }
    found ??= envelope;
  }
  const damaged = damagedBlock(input, found);
  if (damaged !== null) {
    throw new CorvaneError("invalid", damaged);
  }
  if (found === null) {
    throw new CorvaneError("invalid",
      "the input is neither an envelope nor text holding a readable armored envelope");
  }
  return found;
}

// As the tool says it: where the block that starts at the first begin
// marker lies and what is wrong with it; null when there is no begin
// marker, or nothing wrong with that block that opening would not say.
function damagedBlock(input, found) {
  const block = firstBlock(input);
  if (block === null) {
    return null;
  }
  let cause = null;
  try {
    const decoded = found ?? dearmor(block.text);
    if (decoded.length < HEADER_SIZE) {
      cause = `the armored block is too short for an envelope header (${decoded.length} ` +
        `bytes, at least ${HEADER_SIZE} needed)`;
    }
  } catch (error) {
    if (error.status !== "invalid" || !error.message.startsWith("the armored block")) {
      throw error;
    }
    cause = error.message;
  }
  return cause?.replace("the armored block", `the armored block at line ${block.line}`) ?? null;
}

// Whether bytes read as UTF-8 text, allowing a character cut at the end.
function isText(bytes) {
  try {
    new TextDecoder("utf-8", { fatal: true }).decode(bytes, { stream: true });
    return true;
  } catch {
    return false;
  }
}

function showOpened(header, message) {
  $("opened-sender").textContent = shownHeaderText(header.sender);
  $("opened-recipient").textContent = shownHeaderText(header.recipient);
  $("opened-subject").textContent = shownHeaderText(header.subject);
  $("opened-created").textContent = utcText(header.createdAt);
  $("opened-expires").textContent = header.expiresAt === 0 ? "never" : utcText(header.expiresAt);
  say($("opened-protection"), header.passphrase
    ? "Protected by a passphrase."
    : "Warning: sealed without a passphrase: anyone holding the envelope could open it.",
  header.passphrase ? "" : "warning");
  const binary = !isText(message.subarray(0, SHOWN_TEXT));
  const limit = binary ? SHOWN_BINARY : SHOWN_TEXT;
  let text = new TextDecoder("utf-8").decode(message.subarray(0, limit));
  if (binary) {
    text = `[not text: ${sizeText(message.length)} of binary data; ` +
      `Save gives the exact bytes]\n\n${text}`;
  }
  if (message.length > limit) {
    text += `\n\n[the first ${sizeText(limit)} of ${sizeText(message.length)} shown: ` +
      "Save gives the whole message]";
  }
  $("opened-message").textContent = text;
  $("opened").hidden = false;
}

// The name an opened message is saved under: the envelope file's name less
// its envelope extension ("report.pdf.crvn" gives "report.pdf"), else the
// subject, made safe for file systems, else "message".
function openedFileName(fileName, subject) {
  const stem = /^(.+?)\.(crvn|crv|asc)$/i.exec(fileName ?? "")?.[1] ?? "";
  return safeFileName(stem) || safeFileName(subject) || "message";
}

async function openEnvelope() {
  const status = $("open-status");
  const bar = $("open-progress");
  const field = $("open-passphrase");
  const passphrase = field.value;
  const fileName = openFile?.name ?? null;
  clearOpened();
  $("open-button").disabled = true;
  try {
    let input = $("envelope-input").value;
    if (openFile) {
      say(status, `Reading ${openFile.name}…`);
      progress(bar, 0);
      input = await readFile(openFile, bar);
    } else if (input.trim() === "") {
      say(status, "Paste an armored envelope or a mail, or choose a file.", "error");
      return;
    }
    say(status, "Finding the envelope…");
    progress(bar, null);
    await breathe();
    const envelope = await envelopeIn(input, bar);
    input = null;
    say(status, `Decrypting ${sizeText(Math.max(0, envelope.length - HEADER_SIZE))}…`);
    await breathe();
    const header = inspect(envelope);
    if (header.passphrase && passphrase === "") {
      say(status, "This envelope was sealed with a passphrase: type it in the " +
        "Passphrase field, then press Open.", "error");
      field.focus();
      return;
    }
    let opened;
    try {
      opened = await open(envelope, passphrase === "" ? null : passphrase);
    } catch (error) {
      if (error.status === "crypto" && header.passphrase !== (passphrase !== "")) {
        error.message += header.passphrase
          ? " (it was sealed with a passphrase)"
          : " (it was sealed without a passphrase)";
      }
      if (error.status === "crypto" && passphrase !== "") {
        // One typo should not cost the whole passphrase: it stays, selected,
        // so typing replaces it.
        field.focus();
        field.select();
      }
      throw error;
    }
    field.value = "";
    openedMessage = opened.message;
    openedHeader = opened.header;
    openedName = openedFileName(fileName, opened.header.subject);
    showOpened(opened.header, opened.message);
    say(status, `Opened: ${sizeText(opened.message.length)}.`);
  } catch (error) {
    clearOpened();
    say(status, "Cannot open: " + failureText(error, "This envelope"), "error");
  } finally {
    progress(bar, undefined);
    $("open-button").disabled = false;
  }
}

// ---- Seal: passphrase strength and Generate --------------------------------

// The tool's estimate in bits of the part of a passphrase that counts.
const estimateBits = (passphrase) => passphraseStrength(passphrase, globalThis.zxcvbnParts).bits;

function rating(bits) {
  const whole = Math.floor(bits);
  if (bits < REFUSE_BITS) {
    return [`Too easy to guess: rated ${whole} bits, ${REFUSE_BITS} needed. ` +
      "An envelope hashes its passphrase once, so guesses are cheap; " +
      "press Generate for a strong one.",
    "error"];
  }
  if (bits < COMFORT_BITS) {
    return [`Rated ${whole} bits, short of the ${COMFORT_BITS} that leave a margin ` +
      "against faster guessing.", "warning"];
  }
  return [`Strong: rated ${whole} bits.`, ""];
}

let ratingTimer = 0;
function rateLater() {
  clearTimeout(ratingTimer);
  clearSealStatus();
  ratingTimer = setTimeout(() => {
    const value = $("seal-passphrase").value;
    if (value === "") {
      say($("seal-strength"), "");
    } else {
      say($("seal-strength"), ...rating(estimateBits(value)));
    }
  }, 150);
}

const CONSONANTS = "bdfghjklmnprstvz";
const VOWELS = "aeiou";
const WORDS = 8;
// log2 of the passphrases generatePassphrase() draws from, rounded down.
const GENERATED_BITS = Math.floor(WORDS * Math.log2(CONSONANTS.length ** 3 * VOWELS.length ** 2));

// A uniform letter of `letters` from random bytes: bytes at or past the
// largest multiple of its length are drawn again.
function letter(letters, next) {
  const limit = 256 - (256 % letters.length);
  for (;;) {
    const b = next();
    if (b < limit) {
      return letters[b % letters.length];
    }
  }
}

// The tool's kind of passphrase: eight words of five letters, consonant,
// vowel, consonant, vowel, consonant, joined by hyphens; 133 bits. A rare
// draw the estimator rates below the warning level is drawn again.
function generatePassphrase() {
  const pool = new Uint8Array(64);
  let used = pool.length;
  const next = () => {
    if (used === pool.length) {
      crypto.getRandomValues(pool);
      used = 0;
    }
    return pool[used++];
  };
  try {
    for (let attempt = 0; attempt < 16; ++attempt) {
      const words = [];
      for (let w = 0; w < WORDS; ++w) {
        let word = "";
        for (let i = 0; i < 5; ++i) {
          word += letter(i % 2 === 0 ? CONSONANTS : VOWELS, next);
        }
        words.push(word);
      }
      const passphrase = words.join("-");
      if (estimateBits(passphrase) >= COMFORT_BITS) {
        return passphrase;
      }
    }
    throw new Error("no draw passed the strength check");
  } finally {
    pool.fill(0);
  }
}

// ---- Seal ------------------------------------------------------------------

let sealFile = null;
let sealed = null; // {envelope, text, name}

// What the Seal panel said about an earlier attempt no longer holds once
// anything in the form changes.
function clearSealStatus() {
  if ($("seal-status").className === "error") {
    say($("seal-status"), "");
  }
}

function showPassphrase(shown) {
  $("seal-passphrase").type = shown ? "text" : "password";
  $("seal-passphrase-show").setAttribute("aria-pressed", String(shown));
  $("seal-passphrase-show").textContent = shown ? "Hide" : "Show";
}

// Copies a text to the clipboard; `field` is selected for the fallback and
// for copying by hand where the browser allows neither.
async function copyText(text, field) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    field.select();
    return field.value === text && document.execCommand("copy");
  }
}

async function copyPassphrase() {
  const field = $("seal-passphrase");
  if (field.value === "") {
    say($("seal-status"), "There is no passphrase to copy: type one or press Generate.", "error");
    return;
  }
  const copied = await copyText(field.value, field);
  say($("seal-status"), copied ? "Copied the passphrase. Pass it to the recipient apart " +
    "from the envelope." : "This browser does not allow copying here: the passphrase " +
    "is selected, copy it by hand.", copied ? "" : "warning");
}

function chooseSealFile(file) {
  sealFile = file;
  // A file is most often attached as it is; a text pasted into a mail.
  $(file ? "seal-binary" : "seal-armored").checked = true;
  chooseSealForm();
  $("seal-message").disabled = Boolean(file);
  $("seal-file-clear").hidden = !file;
  if (!file) {
    $("seal-file").value = "";
  }
  say($("seal-status"), file ? `Sealing the file ${file.name} (${sizeText(file.size)}).` : "");
}

function chooseSealForm() {
  $("seal-explain").disabled = $("seal-binary").checked;
}

function clearSealed() {
  sealed = null;
  $("sealed-output").value = "";
  $("sealed-copy").disabled = true;
  $("sealed-save").disabled = true;
}

// The texts as sealed, or the first reason they cannot be.
function sealTexts() {
  const texts = {};
  for (const [id, label, limit] of FIELD_LIMITS) {
    const value = $(id).value;
    if (id !== "seal-subject" && value === "") {
      throw new Error(`${label} is required`);
    }
    if (new TextEncoder().encode(value).length > limit) {
      throw new Error(`${label} is longer than ${limit} bytes`);
    }
    if (CONTROL.test(value)) {
      throw new Error(`${label} holds a control character (a line break, say)`);
    }
    texts[id] = value;
  }
  const hours = Number($("seal-hours").value || "0");
  if (!Number.isInteger(hours) || hours < 0 || hours > 0xffffffff) {
    throw new Error("the expiry must be a whole number of hours, 0 to 4294967295");
  }
  return {
    sender: texts["seal-from"],
    recipient: texts["seal-to"],
    subject: texts["seal-subject"],
    hours,
  };
}

async function sealMessage() {
  const status = $("seal-status");
  const bar = $("seal-progress");
  const field = $("seal-passphrase");
  clearSealed();
  let request;
  try {
    request = sealTexts();
  } catch (error) {
    say(status, "Cannot seal: " + error.message + ".", "error");
    return;
  }
  const passphrase = field.value;
  if (passphrase === "") {
    say(status, "Cannot seal: type a passphrase or press Generate. " +
      "Without one, anyone holding the envelope could open it.", "error");
    return;
  }
  const bits = estimateBits(passphrase);
  if (bits < REFUSE_BITS && !$("seal-allow-weak").checked) {
    say(status, "Cannot seal: the passphrase is too easy to guess (rated " +
      `${Math.floor(bits)} bits, ${REFUSE_BITS} needed): press Generate for a strong one, ` +
      "or tick \u201cseal anyway\u201d.", "error");
    return;
  }
  // The passphrase stays in its field, for the sender to copy or note
  // down; "seal anyway" is asked again for every seal.
  $("seal-allow-weak").checked = false;
  const armored = $("seal-armored").checked;
  const explain = $("seal-explain").checked;
  const name = sealFile ? safeFileName(sealFile.name) : "";
  $("seal-button").disabled = true;
  try {
    let message = $("seal-message").value;
    if (sealFile && sealFile.size > MAX_MESSAGE_LEN) {
      throw new CorvaneError("crypto",
        `the message is larger than ${MAX_MESSAGE_LEN} bytes, the most an envelope holds`);
    }
    if (sealFile) {
      say(status, `Reading ${sealFile.name}…`);
      progress(bar, 0);
      message = await readFile(sealFile, bar);
    }
    say(status, `Encrypting ${sizeText(message.length)}…`);
    progress(bar, null);
    await breathe();
    const envelope = await seal({ ...request, message, passphrase });
    if (message instanceof Uint8Array) {
      message.fill(0); // the file as read: no copy outlives the seal
    }
    message = null;
    let text = null;
    if (armored) {
      say(status, "Armoring…");
      await breathe();
      try {
        progress(bar, 0);
        text = (explain ? EXPLANATION : "") +
          await armorInSlices(envelope, (share) => progress(bar, share));
      } catch (error) {
        if (error.status !== "nomem") {
          throw error;
        }
      }
    }
    sealed = { envelope, text, name: name || safeFileName(request.subject) || "message" };
    const rated = `rated ${Math.floor(bits)} bits`;
    let warning = "";
    if (bits < REFUSE_BITS) {
      warning = ` Warning: sealed with a passphrase that is easy to guess (${rated}).`;
    } else if (bits < COMFORT_BITS) {
      warning = ` Warning: the passphrase is ${rated}, short of ${COMFORT_BITS}.`;
    }
    if (text === null && !armored) {
      say(status, `Sealed: a binary envelope of ${sizeText(envelope.length)}; Save writes it. ` +
        "Pass the passphrase to the recipient apart from the envelope." + warning,
      warning ? "warning" : "");
    } else if (text === null) {
      say(status, `Sealed (${sizeText(envelope.length)}), too large to armor in this browser: ` +
        "Save writes the binary envelope." + warning, "warning");
    } else if (text.length > SHOWN_ARMOR) {
      say(status, `Sealed: ${sizeText(text.length)} of armored text, too large to show here; ` +
        "Copy or Save it." + warning, warning ? "warning" : "");
    } else {
      $("sealed-output").value = text;
      say(status, `Sealed: ${sizeText(envelope.length)}. Pass the passphrase to the ` +
        "recipient apart from the envelope." + warning, warning ? "warning" : "");
    }
    $("sealed-copy").disabled = text === null;
    $("sealed-save").disabled = false;
  } catch (error) {
    say(status, "Cannot seal: " + failureText(error, "This message"), "error");
  } finally {
    progress(bar, undefined);
    $("seal-button").disabled = false;
  }
}

async function copySealed() {
  if (!sealed?.text) {
    return;
  }
  const copied = await copyText(sealed.text, $("sealed-output"));
  say($("seal-status"), copied ? "Copied the armored envelope."
    : "This browser does not allow copying here: use Save.", copied ? "" : "warning");
}

// The envelope under the message's name plus the envelope's extension:
// "report.pdf.crvn", or "report.pdf.asc" for armored text.
function saveSealed() {
  if (!sealed) {
    return;
  }
  if (sealed.text === null) {
    save(sealed.envelope, `${sealed.name}.crvn`, "application/octet-stream");
  } else {
    save(sealed.text, `${sealed.name}.asc`, "text/plain;charset=utf-8");
  }
}

// Reply sealed: the Seal panel for an answer to the message opened, From
// and To swapped, "Re: " and its subject, an empty message.
function replySealed() {
  if (!openedHeader) {
    return;
  }
  const subject = openedHeader.subject;
  $("seal-from").value = openedHeader.recipient;
  $("seal-to").value = openedHeader.sender;
  $("seal-subject").value = /^re:/i.test(subject) ? subject : `Re: ${subject}`;
  $("seal-message").value = "";
  chooseSealFile(null);
  clearSealed();
  say($("seal-status"), "Write your reply, then seal it.");
  showPanel("seal");
  $("seal-message").focus();
}

// ---- Wiring ----------------------------------------------------------------

function dropTarget(zone, choose) {
  zone.addEventListener("dragover", (event) => {
    event.preventDefault();
    zone.classList.add("over");
  });
  zone.addEventListener("dragleave", () => zone.classList.remove("over"));
  zone.addEventListener("drop", (event) => {
    event.preventDefault();
    zone.classList.remove("over");
    const file = event.dataTransfer?.files?.[0];
    if (file) {
      choose(file);
    }
  });
}

$("tab-open").addEventListener("click", () => showPanel("open"));
$("tab-seal").addEventListener("click", () => showPanel("seal"));
$("tabs").addEventListener("keydown", tabKey);
$("envelope-file").addEventListener("change", (event) =>
  chooseOpenFile(event.target.files[0] ?? null));
$("envelope-input").addEventListener("input", () => {
  if (openFile) {
    $("envelope-file").value = "";
    chooseOpenFile(null);
  }
});
dropTarget($("open-drop"), chooseOpenFile);
dropTarget($("envelope-input"), chooseOpenFile);
$("open-button").addEventListener("click", openEnvelope);
// A refusal no longer holds once what it was about changes.
for (const id of ["envelope-input", "open-passphrase"]) {
  $(id).addEventListener("input", () => {
    if ($("open-status").className === "error") {
      say($("open-status"), "");
    }
  });
}
$("open-passphrase").addEventListener("keydown", (event) => {
  if (event.key === "Enter") {
    openEnvelope();
  }
});
$("opened-save").addEventListener("click", () => {
  if (openedMessage) {
    save(openedMessage, openedName, "application/octet-stream");
  }
});
$("opened-reply").addEventListener("click", replySealed);

$("seal-file").addEventListener("change", (event) =>
  chooseSealFile(event.target.files[0] ?? null));
$("seal-file-clear").addEventListener("click", () => chooseSealFile(null));
dropTarget($("seal-drop"), chooseSealFile);
$("seal-passphrase").addEventListener("input", rateLater);
for (const id of ["seal-from", "seal-to", "seal-subject", "seal-message", "seal-hours",
  "seal-allow-weak", "seal-armored", "seal-binary", "seal-explain"]) {
  $(id).addEventListener("input", clearSealStatus);
}
$("seal-generate").addEventListener("click", () => {
  const field = $("seal-passphrase");
  clearTimeout(ratingTimer);
  clearSealStatus();
  field.value = generatePassphrase();
  showPassphrase(true);
  // What an estimator rates it says nothing here: the page knows how it was
  // drawn.
  say($("seal-strength"), `Strong: ${GENERATED_BITS} random bits. Copy it or note it ` +
    "down, and pass it to the recipient apart from the envelope.");
});
$("seal-passphrase-show").addEventListener("click", () =>
  showPassphrase($("seal-passphrase").type === "password"));
$("seal-passphrase-copy").addEventListener("click", copyPassphrase);
$("seal-button").addEventListener("click", sealMessage);
for (const id of ["seal-armored", "seal-binary"]) {
  $(id).addEventListener("change", chooseSealForm);
}
$("sealed-copy").addEventListener("click", copySealed);
$("sealed-save").addEventListener("click", saveSealed);
// Nothing typed survives leaving the page.
window.addEventListener("pagehide", () => {
  $("open-passphrase").value = "";
  $("seal-passphrase").value = "";
});

$("panels").hidden = false;
