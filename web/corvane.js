// SPDX-License-Identifier: Apache-2.0
// Corvane envelopes over WebCrypto: seal, open, armor and dearmor in a
// browser or in Node >= 18, byte for byte as the C library does them.
//
// No run-time dependencies: AES-256-GCM, SHA-256 and the random draw come
// from globalThis.crypto. Every failure is a CorvaneError whose .status
// names the library's status ("io", "crypto", "keygen", "expired", "nomem",
// "invalid", "algorithm"), found in the library's order of checks.

export const HEADER_SIZE = 760;
const AAD_SIZE = 732;
export const MAX_MESSAGE_LEN = 2147483647;
export const MAX_PASSPHRASE_LEN = 256;
const DRAW_SIZE = 44;
const U64 = 1n << 64n;

// Field offsets and sizes of the 760-byte header.
const FLAGS = 6;
const SENDER = [8, 128];
const RECIPIENT = [136, 128];
const SUBJECT = [264, 256];
const CREATED_AT = 520;
const EXPIRES_AT = 528;
const BLOCK = 536;
const NONCE = 728;
const TAG = 740;
const CIPHERTEXT_LEN = 756;

const FLAG_PASSPHRASE = 1;
const FLAG_USER = 2;

const MAGIC = [0x43, 0x52, 0x56, 0x4e, 0x31]; // "CRVN1"
const LABEL = "corvane/envelope/content-key/aes-256";
const BEGIN_MARKER = "-----BEGIN CORVANE ENVELOPE-----";
const END_MARKER = "-----END CORVANE ENVELOPE-----";
const FIXED_LINES =
  "Version: Corvane 1.0 (Loomward-v2 Radix-3 ML-KEM-768)\nMultipliers: 0\n";
const LINE_CHARS = 64;

const SEAL_TABLE = hexBytes(
  "defc5dce6d3c342a1e4d31b8b7da36e4e8a6381f2dbc71d75c0126827663f50d" +
    "99e6ca89badb25e518a04e036eb6395a8083ee7dcba2571ddc02223e86fa7813" +
    "245015e354ccfb41e0308737df40067948679ee19a93555b1407d88b746194c2" +
    "6a2366bb4f35a532f6a1b34a92f07c9591aaffd4b43d1690a898f25e4c179b27" +
    "e7d0f100adc8b584d272c0fd431977c77346b93af7fe7a29cf59bd44eb6fc6be" +
    "218ac91cc308e9dd4baf0f2ea4042b8d6297ac2f0e1b64ab96d98feaf9499c65",
);

// The one error type of this module; `status` is one of "io", "crypto",
// "keygen", "expired", "nomem", "invalid" and "algorithm" (no WebCrypto, so
// no AES-256-GCM or SHA-256).
export class CorvaneError extends Error {
  constructor(status, message) {
    super(message);
    this.name = "CorvaneError";
    this.status = status;
  }
}

function fail(status, message) {
  throw new CorvaneError(status, message);
}

// Runs `work`, turning the engine's out-of-memory errors (a RangeError for
// an array or string too large, or a failed allocation) into "nomem", so
// that running out of memory is never reported as bad input.
function guardMemory(work) {
  try {
    return work();
  } catch (error) {
    throw memoryError(error);
  }
}

// The bytes a step of armoring or dearmoring handles before it offers to
// pause.
const SLICE = 1 << 20;

// Runs steps (a generator of shares done) to their end, at once.
function finish(steps) {
  return guardMemory(() => {
    for (;;) {
      const step = steps.next();
      if (step.done) {
        return step.value;
      }
    }
  });
}

// A task of its own, without the clamp that nested timers get.
const nextTask = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    resolve();
  };
  channel.port2.postMessage(null);
});

// Runs steps to their end, handing the thread back every 50 ms or so.
async function finishInSlices(steps, onProgress) {
  let since = Date.now();
  for (;;) {
    let step;
    try {
      step = steps.next();
    } catch (error) {
      throw memoryError(error);
    }
    if (step.done) {
      return step.value;
    }
    if (Date.now() - since >= 50) {
      onProgress?.(step.value);
      await nextTask();
      since = Date.now();
    }
  }
}

function memoryError(error) {
  if (error instanceof CorvaneError) {
    return error;
  }
  // Node says "Cannot create a string longer than ..." in a plain Error.
  const words = /memory|allocat|string longer|string length/i;
  if (error instanceof RangeError || words.test(String(error?.message))) {
    return new CorvaneError(
      "nomem",
      "not enough memory for this message here (" + error.message + ")",
    );
  }
  return error;
}

// A failure inside WebCrypto: out of memory stays "nomem", anything else
// is the cipher's ("crypto").
function cipherError(error, message) {
  const mapped = memoryError(error);
  return mapped instanceof CorvaneError ? mapped : new CorvaneError("crypto", message);
}

function hexBytes(hex) {
  const out = new Uint8Array(hex.length / 2);
  for (let i = 0; i < out.length; ++i) {
    out[i] = parseInt(hex.substr(2 * i, 2), 16);
  }
  return out;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8");

function asBytes(value) {
  if (value instanceof Uint8Array) {
    return value;
  }
  if (value instanceof ArrayBuffer) {
    return new Uint8Array(value);
  }
  if (ArrayBuffer.isView(value)) {
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  return null;
}

// A text as the library takes it: its bytes (a string is UTF-8) up to the
// first zero byte, where a C string would end. Null for a missing text or
// one of another type.
function textBytes(value) {
  const bytes = typeof value === "string" ? encoder.encode(value) : asBytes(value);
  if (bytes === null) {
    return null;
  }
  const zero = bytes.indexOf(0);
  return zero < 0 ? bytes : bytes.subarray(0, zero);
}

// A copy of the bytes of a passphrase that enter the key, for the caller
// to wipe: up to the first zero byte, at most the first 256. Null for none;
// an empty one counts as none. (A string's own characters cannot be wiped.)
function passphraseBytes(passphrase) {
  if (passphrase === null || passphrase === undefined) {
    return null;
  }
  const bytes = textBytes(passphrase);
  if (bytes === null) {
    fail("invalid", "the passphrase must be a string or bytes");
  }
  const counted = bytes.length === 0 ? null : bytes.slice(0, MAX_PASSPHRASE_LEN);
  if (typeof passphrase === "string") {
    new Uint8Array(bytes.buffer).fill(0);
  }
  return counted;
}

// A whole number of seconds (a number or a BigInt) as an unsigned 64-bit
// BigInt; the clock when absent.
function seconds(value, what) {
  if (value === undefined || value === null) {
    return BigInt(Math.floor(Date.now() / 1000));
  }
  let n;
  if (typeof value === "bigint") {
    n = value;
  } else if (Number.isSafeInteger(value)) {
    n = BigInt(value);
  } else {
    fail("invalid", what + " must be a whole number of seconds");
  }
  if (n < 0n || n >= U64) {
    fail("invalid", what + " must be between 0 and 2^64 - 1");
  }
  return n;
}

function readU64(bytes, at) {
  return new DataView(bytes.buffer, bytes.byteOffset + at, 8).getBigUint64(0, true);
}

function readU32(bytes, at) {
  return new DataView(bytes.buffer, bytes.byteOffset + at, 4).getUint32(0, true);
}

function writeU64(bytes, at, value) {
  new DataView(bytes.buffer, bytes.byteOffset + at, 8).setBigUint64(0, value, true);
}

// A time field for callers: a number while it is exact, a BigInt beyond.
function timeValue(n) {
  return n <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(n) : n;
}

// A header text field: up to its first zero byte, never past its field.
function fieldBytes(envelope, [offset, size]) {
  const field = envelope.subarray(offset, offset + size);
  const zero = field.indexOf(0);
  return zero < 0 ? field : field.subarray(0, zero);
}

// ---- Key material --------------------------------------------------------

// Spreads `seed` over 192 bytes with the base table, in two passes.
function radix3Expand(seed, table) {
  const n = seed.length;
  const r = seed[0] ^ seed[1] ^ 0x5a;
  const out = new Uint8Array(192);
  for (let j = 0; j < 192; ++j) {
    const m = table[(r + j) % 192] ^ seed[j % n];
    const addend = m & 1 ? 0x1d : m & 2 ? 0x2b : 0;
    out[j] = (table[j] + addend) & 0xff;
  }
  const w = (r * 0x3b) & 0xff;
  for (let j = 0; j < 192; ++j) {
    let b = out[j];
    const t = ((4 * b) ^ (b >> 1) ^ r) % 3;
    if (t === 1) {
      b = (b + 1) & 0xff;
    } else if (t === 2) {
      b = (b - 1) & 0xff;
    }
    out[j] = b ^ w;
  }
  return out;
}

// The environment's WebCrypto: the browser's, or Node's. Node 18 puts it on
// the global object only when started with --experimental-global-webcrypto,
// so there it comes from node:crypto (never reached in a browser).
let webCryptoFound = null;
async function webCrypto() {
  webCryptoFound ??= globalThis.crypto?.subtle
    ? globalThis.crypto
    : globalThis.process?.versions?.node
      ? (await import("node:crypto")).webcrypto
      : null;
  if (!webCryptoFound?.subtle) {
    fail("algorithm", "this environment has no WebCrypto (crypto.subtle), so no AES-256-GCM or SHA-256");
  }
  return webCryptoFound;
}

async function subtle() {
  return (await webCrypto()).subtle;
}

// SHA-256 of the block's first 32 bytes, the counted passphrase and the
// label, imported as an AES-GCM key; the derivation buffer is wiped.
async function deriveKey(block, passphrase, usage) {
  const p = passphrase ?? new Uint8Array(0);
  const label = encoder.encode(LABEL);
  const input = new Uint8Array(32 + p.length + label.length);
  input.set(block.subarray(0, 32));
  input.set(p, 32);
  input.set(label, 32 + p.length);
  let digest;
  try {
    const s = await subtle();
    digest = new Uint8Array(await s.digest("SHA-256", input));
    return await s.importKey("raw", digest, "AES-GCM", false, [usage]);
  } catch (error) {
    throw error instanceof CorvaneError
      ? error
      : new CorvaneError("crypto", "the digest or cipher failed: " + error.message);
  } finally {
    input.fill(0);
    digest?.fill(0);
  }
}

// AES-256-GCM in `direction` ("encrypt" or "decrypt") under the nonce and
// additional data of `header`, WebCrypto's tag after the ciphertext; a
// failure other than memory is "crypto" with `failure` as its words.
async function gcm(direction, header, key, data, failure) {
  const params = {
    name: "AES-GCM",
    iv: header.slice(NONCE, NONCE + 12),
    additionalData: header.slice(0, AAD_SIZE),
    tagLength: 128,
  };
  try {
    return new Uint8Array(await (await subtle())[direction](params, key, data));
  } catch (error) {
    throw cipherError(error, failure);
  }
}

// ---- Sealing -------------------------------------------------------------

function checkedHours(hours) {
  if (hours === undefined || hours === null) {
    return 0n;
  }
  if (!Number.isInteger(hours) || hours < 0 || hours > 0xffffffff) {
    fail("invalid", "hours must be a whole number from 0 to 4294967295");
  }
  return BigInt(hours);
}

async function checkedDraw(draw) {
  if (draw === undefined || draw === null) {
    const drawn = new Uint8Array(DRAW_SIZE);
    const random = await webCrypto();
    try {
      random.getRandomValues(drawn);
    } catch (error) {
      fail("keygen", "the random source failed: " + error.message);
    }
    return drawn;
  }
  const given = asBytes(draw);
  if (given === null || given.length !== DRAW_SIZE) {
    fail("invalid", "the draw must be 44 bytes");
  }
  return given.slice();
}

// Seals `message` into a binary envelope (a Uint8Array of 760 + its length
// bytes). Texts and the message are strings (UTF-8) or bytes.
export async function seal({
  sender,
  recipient,
  subject,
  message,
  passphrase = null,
  hours = 0,
  userFlag = false,
  draw,
  now,
} = {}) {
  const texts = [sender, recipient, subject].map(textBytes);
  const plaintext =
    typeof message === "string" ? guardMemory(() => encoder.encode(message)) : asBytes(message);
  if (texts.includes(null) || plaintext === null) {
    fail("invalid", "sender, recipient, subject and message are required");
  }
  const key = passphraseBytes(passphrase);
  try {
    return await sealBytes(texts, plaintext, key, hours, userFlag, draw, now);
  } finally {
    key?.fill(0);
    if (typeof message === "string") {
      plaintext.fill(0); // this module's own copy of the message
    }
  }
}

// Sealing once texts, message and passphrase are bytes; the caller wipes
// what it made of them.
async function sealBytes(texts, plaintext, key, hours, userFlag, draw, now) {
  const h = checkedHours(hours);
  const created = seconds(now, "now");
  if (plaintext.length > MAX_MESSAGE_LEN) {
    fail("crypto", "the message is larger than 2147483647 bytes");
  }
  const header = new Uint8Array(HEADER_SIZE);
  const d = await checkedDraw(draw);
  try {
    header.set(MAGIC);
    header[FLAGS] = (key ? FLAG_PASSPHRASE : 0) | (userFlag ? FLAG_USER : 0);
    [SENDER, RECIPIENT, SUBJECT].forEach(([offset, size], i) => {
      header.set(texts[i].subarray(0, size - 1), offset);
    });
    writeU64(header, CREATED_AT, created);
    writeU64(header, EXPIRES_AT, h === 0n ? 0n : (created + 3600n * h) % U64);
    header.set(radix3Expand(d.subarray(0, 32), SEAL_TABLE), BLOCK);
    header.set(d.subarray(32, 44), NONCE);
  } finally {
    d.fill(0);
  }
  const aesKey = await deriveKey(header.subarray(BLOCK), key, "encrypt");
  const sealed = await gcm("encrypt", header, aesKey, plaintext, "the cipher failed");
  const n = plaintext.length;
  header.set(sealed.subarray(n), TAG);
  new DataView(header.buffer).setUint32(CIPHERTEXT_LEN, n, true);
  const envelope = guardMemory(() => new Uint8Array(HEADER_SIZE + n));
  envelope.set(header);
  envelope.set(sealed.subarray(0, n), HEADER_SIZE);
  return envelope;
}

// ---- Opening -------------------------------------------------------------

function checkedEnvelope(envelope) {
  const e = asBytes(envelope);
  if (e === null || e.length < HEADER_SIZE) {
    fail("invalid", "not an envelope: shorter than its 760-byte header");
  }
  if (MAGIC.some((b, i) => e[i] !== b)) {
    fail("invalid", "not an envelope: it does not start with CRVN1");
  }
  return e;
}

function headerOf(e) {
  const flags = e[FLAGS] | (e[FLAGS + 1] << 8);
  const text = (field) => decoder.decode(fieldBytes(e, field));
  return {
    sender: text(SENDER),
    recipient: text(RECIPIENT),
    subject: text(SUBJECT),
    createdAt: timeValue(readU64(e, CREATED_AT)),
    expiresAt: timeValue(readU64(e, EXPIRES_AT)),
    passphrase: (flags & FLAG_PASSPHRASE) !== 0,
    userFlag: (flags & FLAG_USER) !== 0,
    messageLength: readU32(e, CIPHERTEXT_LEN),
  };
}

// The header of an envelope, read without opening it: nothing in it is
// authenticated.
export function inspect(envelope) {
  return headerOf(checkedEnvelope(envelope));
}

// Opens a binary envelope: {header, message}, the message as bytes, released
// only once the tag has been verified.
export async function open(envelope, passphrase = null, options = {}) {
  const e = checkedEnvelope(envelope);
  const clock = seconds(options?.now, "now");
  const key = passphraseBytes(passphrase);
  const expires = readU64(e, EXPIRES_AT);
  let aesKey;
  try {
    if (expires !== 0n && expires < clock) {
      fail("expired", "the envelope expired at " + utcText(expires));
    }
    aesKey = await deriveKey(e.subarray(BLOCK), key, "decrypt");
  } finally {
    key?.fill(0);
  }
  const n = readU32(e, CIPHERTEXT_LEN);
  if (e.length - HEADER_SIZE < n) {
    fail(
      "invalid",
      `the envelope is truncated: its header announces ${n} message bytes, ` +
        `${e.length - HEADER_SIZE} are present`,
    );
  }
  if (n > MAX_MESSAGE_LEN) {
    fail("crypto", "the message is larger than 2147483647 bytes");
  }
  // WebCrypto wants the tag after the ciphertext.
  const sealed = guardMemory(() => new Uint8Array(n + 16));
  sealed.set(e.subarray(HEADER_SIZE, HEADER_SIZE + n));
  sealed.set(e.subarray(TAG, TAG + 16), n);
  const message = await gcm("decrypt", e, aesKey, sealed,
    "wrong passphrase, or the envelope was altered");
  return { header: headerOf(e), message };
}

// A time as the tool shows it: ISO 8601 in UTC up to the year 9999, the
// plain count of seconds beyond.
export function utcText(t) {
  const seconds = BigInt(t);
  if (seconds > 253402300799n) {
    return seconds + " seconds after 1970-01-01T00:00:00Z";
  }
  return new Date(Number(seconds) * 1000).toISOString().replace(".000Z", "Z");
}

// Whether bytes are a binary envelope's start: its header's length and magic.
export function isEnvelope(bytes) {
  const e = asBytes(bytes);
  return e !== null && e.length >= HEADER_SIZE && MAGIC.every((b, i) => e[i] === b);
}

// ---- Passphrase strength -------------------------------------------------

// The tool's limits, in bits: sealing refuses below REFUSE_BITS and warns
// below COMFORT_BITS (corvane(1) gives the reasoning).
export const REFUSE_BITS = 80;
export const COMFORT_BITS = 100;

// Where zxcvbn's patterns take less than this share off the alphabet
// bound, the passphrase is a random string and is rated at the bound, as
// the tool rates it (cli/strength.h says why).
const RANDOM_SHARE = 0.55;

// The alphabet a passphrase draws on, as zxcvbn counts it byte by byte: 26
// lower-case letters, 26 capitals, 10 digits, 100 for any byte of a
// non-ASCII character, 33 for every other byte.
function alphabetSize(bytes) {
  const classes = new Set();
  for (const b of bytes) {
    if (b >= 0x61 && b <= 0x7a) {
      classes.add("lower");
    } else if (b >= 0x41 && b <= 0x5a) {
      classes.add("upper");
    } else if (b >= 0x30 && b <= 0x39) {
      classes.add("digit");
    } else {
      classes.add(b >= 0x80 ? "high" : "other");
    }
  }
  const sizes = { lower: 26, upper: 26, digit: 10, high: 100, other: 33 };
  return [...classes].reduce((sum, c) => sum + sizes[c], 0);
}

// How hard a passphrase is to guess, in bits, rated as the tool rates it,
// and what sealing does with it: {bits, verdict} with verdict "refuse",
// "warn" or "accept". Only its first 256 bytes count.
//
// `zxcvbn` is zxcvbn's own matching and scoring ({matching, scoring}, from
// its lib/ folder): its patterns (words, keyboard walks, dates, repeats,
// sequences) and what each costs to guess. They are put together by the
// rules of the tool's estimator (zxcvbn's C build): the cheapest cover of
// the passphrase by patterns and runs of characters no pattern covers, a
// run costing the passphrase's alphabet size per byte (the JavaScript build
// counts 10 per character, which rates a random 16-character password at 53
// bits), and each part after the first adding what it costs to find where
// it starts: 1.75 bits, 1 for the last. Then, as the tool does, a random
// string is rated at its alphabet bound.
export function passphraseStrength(passphrase, zxcvbn) {
  const bytes = passphraseBytes(passphrase) ?? new Uint8Array(0);
  const counted = decoder.decode(bytes);
  const bitsPerByte = bytes.length === 0 ? 0 : Math.log2(alphabetSize(bytes));
  const bound = bytes.length * bitsPerByte;
  bytes.fill(0);
  const { matching, scoring } = zxcvbn;
  const n = counted.length;
  // byteAt[i]: the UTF-8 length of counted[0, i).
  const byteAt = [0];
  for (let i = 0; i < n; ++i) {
    const c = counted.charCodeAt(i);
    byteAt.push(byteAt[i] + (c < 0x80 ? 1 : c < 0x800 ? 2 : c >= 0xd800 && c < 0xe000 ? 2 : 3));
  }
  const where = (i, j) => (i === 0 ? 0 : j === n ? 1 : 1.75);
  // cheapest[j]: the fewest bits that cover counted[0, j).
  const cheapest = new Float64Array(n + 1).fill(Infinity);
  cheapest[0] = 0;
  const endingAt = Array.from({ length: n + 1 }, () => []);
  if (n > 0) {
    matching.set_user_input_dictionary([]);
    for (const match of matching.omnimatch(counted)) {
      endingAt[match.j + 1].push(match);
    }
  }
  for (let j = 1; j <= n; ++j) {
    for (let i = 0; i < j; ++i) {
      const run = Math.max((byteAt[j] - byteAt[i]) * bitsPerByte, Math.log2(j - i === 1 ? 11 : 51));
      cheapest[j] = Math.min(cheapest[j], cheapest[i] + run + where(i, j));
    }
    for (const match of endingAt[j]) {
      const guesses = scoring.estimate_guesses(match, counted);
      cheapest[j] = Math.min(cheapest[j], cheapest[match.i] + Math.log2(guesses) + where(match.i, j));
    }
  }
  const bits = cheapest[n] >= RANDOM_SHARE * bound ? bound : cheapest[n];
  const verdict = bits < REFUSE_BITS ? "refuse" : bits < COMFORT_BITS ? "warn" : "accept";
  return { bits, verdict };
}

// ---- Base64 --------------------------------------------------------------

const ALPHABET =
  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const EQUALS = 0x3d;
const ENCODE = encoder.encode(ALPHABET);
// The value of each alphabet byte, '=' reading as zero; -1 for any other.
const DECODE = new Int16Array(256).fill(-1);
for (let i = 0; i < 64; ++i) {
  DECODE[ENCODE[i]] = i;
}
DECODE[EQUALS] = 0;

// Writes the base64 of `data` into `out` from `at`, an LF after every 64
// characters and after the last; returns where it stopped.
function encodeLines(data, out, at) {
  const n = data.length;
  let column = 0;
  for (let i = 0; i < n; i += 3) {
    const left = n - i;
    const v = (data[i] << 16) | (left > 1 ? data[i + 1] << 8 : 0) | (left > 2 ? data[i + 2] : 0);
    out[at] = ENCODE[v >> 18];
    out[at + 1] = ENCODE[(v >> 12) & 63];
    out[at + 2] = left > 1 ? ENCODE[(v >> 6) & 63] : EQUALS;
    out[at + 3] = left > 2 ? ENCODE[v & 63] : EQUALS;
    at += 4;
    column += 4;
    if (column === LINE_CHARS || i + 3 >= n) {
      out[at++] = 0x0a;
      column = 0;
    }
  }
  return at;
}

// Decodes the alphabet bytes and '=' in `text[from, to)`, dropping every
// other byte; when what is kept is no multiple of four characters, their
// number instead.
function* decodeFiltered(text, from, to) {
  const kept = new Uint8Array(to - from);
  let k = 0;
  for (let slice = from; slice < to; slice += SLICE) {
    const last = Math.min(to, slice + SLICE);
    for (let i = slice; i < last; ++i) {
      const c = text[i];
      if (DECODE[c] >= 0) {
        kept[k++] = c;
      }
    }
    yield (slice - from) / (2 * (to - from));
  }
  if (k % 4 !== 0) {
    return k;
  }
  // Padding: each of the last two characters counts on its own.
  const padding = k >= 2 ? (kept[k - 1] === EQUALS) + (kept[k - 2] === EQUALS) : 0;
  const len = (3 * k) / 4 - padding;
  const out = new Uint8Array(len);
  let o = 0;
  for (let slice = 0; slice < k; slice += SLICE) {
    const last = Math.min(k, slice + SLICE);
    for (let i = slice; i < last; i += 4) {
      const v =
        (DECODE[kept[i]] << 18) |
        (DECODE[kept[i + 1]] << 12) |
        (DECODE[kept[i + 2]] << 6) |
        DECODE[kept[i + 3]];
      if (o < len) out[o++] = v >> 16;
      if (o < len) out[o++] = (v >> 8) & 0xff;
      if (o < len) out[o++] = v & 0xff;
    }
    yield 0.5 + slice / (2 * k);
  }
  return out;
}

// ---- Armor writer --------------------------------------------------------

// The length of the well-formed UTF-8 sequence at `text[i]`, 0 if none
// starts there.
function utf8Length(text, i) {
  const c = text[i];
  const cont = (k) => i + k < text.length && (text[i + k] & 0xc0) === 0x80;
  if (c >= 0xc2 && c <= 0xdf) {
    return cont(1) ? 2 : 0;
  }
  if (c >= 0xe0 && c <= 0xef) {
    const second = text[i + 1];
    const low = c === 0xe0 ? 0xa0 : 0x80;
    const high = c === 0xed ? 0x9f : 0xbf;
    return cont(1) && second >= low && second <= high && cont(2) ? 3 : 0;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    const second = text[i + 1];
    const low = c === 0xf0 ? 0x90 : 0x80;
    const high = c === 0xf4 ? 0x8f : 0xbf;
    return cont(1) && second >= low && second <= high && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// A character that must not reach a reader's terminal as it is: a C1
// control (U+0080 to U+009F), a control of bidirectional text, which could
// make a line read other than it is, or one that shows as nothing or
// breaks the line (U+00AD, U+180E, U+200B to U+200D, U+2028, U+2029,
// U+2060 to U+206F, U+FEFF, U+FFF9 to U+FFFB, U+E0000 to U+E007F).
function unsafeCharacter(text, i, len) {
  const a = text[i];
  const b = text[i + 1];
  const c = text[i + 2];
  if (len === 2) {
    // C1, U+00AD, U+061C.
    return (a === 0xc2 && (b <= 0x9f || b === 0xad)) || (a === 0xd8 && b === 0x9c);
  }
  if (len === 3) {
    if (a === 0xe1) {
      return b === 0xa0 && c === 0x8e; // U+180E
    }
    if (a === 0xe2) {
      // U+200B to U+200F, U+2028 to U+202E; U+2060 to U+206F.
      return (b === 0x80 && ((c >= 0x8b && c <= 0x8f) || (c >= 0xa8 && c <= 0xae))) || (b === 0x81 && c >= 0xa0 && c <= 0xaf);
    }
    if (a === 0xef) {
      // U+FEFF; U+FFF9 to U+FFFB.
      return (b === 0xbb && c === 0xbf) || (b === 0xbf && c >= 0xb9 && c <= 0xbb);
    }
    return false;
  }
  // U+E0000 to U+E007F.
  return len === 4 && a === 0xf3 && b === 0xa0 && (c === 0x80 || c === 0x81);
}

// Copies a header text into `out` at `at` for its readable line, byte for
// byte and of the same length, writing a space for each byte that could
// end the line (CR, LF), spell a marker (every fifth dash in a row) or
// drive a terminal (C0 controls, DEL, a lone byte 0x80 to 0x9F, and each
// byte of a C1 or bidirectional control character).
function putReadable(text, out, at) {
  let dashes = 0;
  for (let i = 0; i < text.length; ) {
    const len = utf8Length(text, i);
    if (len > 0) {
      const unsafe = unsafeCharacter(text, i, len);
      for (let k = 0; k < len; ++k) {
        out[at++] = unsafe ? 0x20 : text[i + k];
      }
      i += len;
      dashes = 0;
      continue;
    }
    const c = text[i++];
    dashes = c === 0x2d ? dashes + 1 : 0;
    const marker = dashes === 5;
    if (marker) {
      dashes = 0;
    }
    const control = c < 0x20 || c === 0x7f || (c >= 0x80 && c <= 0x9f);
    out[at++] = control || marker ? 0x20 : c;
  }
  return at;
}

// The armored text of an envelope as bytes, as the library writes it.
function* armorBytes(e) {
  const fields = [
    ["Sender: ", fieldBytes(e, SENDER)],
    ["Recipient: ", fieldBytes(e, RECIPIENT)],
    ["Subject: ", fieldBytes(e, SUBJECT)],
  ].map(([label, text]) => [encoder.encode(label), text]);
  const head = encoder.encode(BEGIN_MARKER + "\n" + FIXED_LINES);
  const end = encoder.encode(END_MARKER + "\n");
  const bodyChars = 4 * Math.ceil(e.length / 3);
  let total = head.length + 1 + bodyChars + Math.ceil(bodyChars / LINE_CHARS) + end.length;
  for (const [label, text] of fields) {
    total += label.length + text.length + 1;
  }
  const out = new Uint8Array(total);
  out.set(head);
  let at = head.length;
  for (const [label, text] of fields) {
    out.set(label, at);
    at = putReadable(text, out, at + label.length);
    out[at++] = 0x0a;
  }
  out[at++] = 0x0a;
  // Slices of whole lines: each ends where a line does.
  const slice = (SLICE / 64) * 48;
  for (let from = 0; from < e.length; from += slice) {
    at = encodeLines(e.subarray(from, from + slice), out, at);
    yield from / e.length;
  }
  out.set(end, at);
  return out;
}

// The armored text of an envelope (of at least 760 bytes; the magic is not
// checked). A readable line's bytes that are no UTF-8 read as U+FFFD here.
export function armor(envelope) {
  return finish(armorSteps(envelope));
}

// armor() in slices, letting the page paint and answer between them:
// `onProgress` gets the share done now and then.
export function armorInSlices(envelope, onProgress) {
  return finishInSlices(armorSteps(envelope), onProgress);
}

function* armorSteps(envelope) {
  const e = asBytes(envelope);
  if (e === null || e.length < HEADER_SIZE) {
    fail("invalid", "not an envelope: shorter than its 760-byte header");
  }
  const text = decoder.decode(yield* armorBytes(e));
  // Chromium's decoder answers an empty string, not an error, when the
  // text would be longer than a string can be.
  if (!text.endsWith(END_MARKER + "\n")) {
    fail("nomem", "the armored text is longer than a string can be here");
  }
  return text;
}

// The paragraph that can go before an armored envelope, outside its block,
// for a recipient who has never met one: the tool writes the same words
// (corvane seal -a --explain).
export const EXPLANATION =
  "This is a message sealed with Corvane. Whoever sent it gives you its\n" +
  "passphrase (if it has one) separately, never with this text. To open it,\n" +
  "save all of this text to a file and run 'corvane open FILE', or open the\n" +
  "Corvane page (corvane.html) in a browser and paste the text there.\n\n";

// ---- Armor reader --------------------------------------------------------

const LF = 0x0a;
const CR = 0x0d;
const BEGIN_BYTES = encoder.encode(BEGIN_MARKER);
const END_BYTES = encoder.encode(END_MARKER);

function indexOf(text, needle, from, to) {
  const last = to - needle.length;
  const first = needle[0];
  for (let i = text.indexOf(first, from); i >= 0 && i <= last; i = text.indexOf(first, i + 1)) {
    let k = 1;
    while (k < needle.length && text[i + k] === needle[k]) {
      ++k;
    }
    if (k === needle.length) {
      return i;
    }
  }
  return -1;
}

// Indentation and quote marks a mail program puts before a line ("    ",
// "> ", "> > ", ">>", a bare ">"), and what an editor or a mail program
// leaves at its end (CR being the rest of a CR LF).
const isPrefixByte = (c) => c === 0x20 || c === 0x09 || c === 0x3e;
const isTrailingByte = (c) => c === 0x20 || c === 0x09 || c === CR;

// Whether the line `text[from, to)` holds nothing once its prefix and
// trailing blanks are removed.
function blankLine(text, from, to) {
  while (from < to && isPrefixByte(text[from])) {
    ++from;
  }
  while (to > from && isTrailingByte(text[to - 1])) {
    --to;
  }
  return from === to;
}

// Where the body starts when the block's lines are decorated: after the
// first whole line below the begin marker's own that is blank once its
// prefix and trailing blanks are removed; -1 when none ends before `end`.
function mendedBodyStart(text, begin, end) {
  for (let line = text.indexOf(LF, begin); line >= 0 && line < end; ) {
    const lf = text.indexOf(LF, line + 1);
    if (lf < 0 || lf >= end) {
      break;
    }
    if (blankLine(text, line + 1, lf)) {
      return lf + 1;
    }
    line = lf;
  }
  return -1;
}

// Where a text's first begin marker is: {line (from 1), text (its bytes
// from the marker on)}; null when it has none.
export function firstBlock(text) {
  const t = typeof text === "string" ? encoder.encode(text) : asBytes(text);
  const begin = t === null ? -1 : indexOf(t, BEGIN_BYTES, 0, t.length);
  if (begin < 0) {
    return null;
  }
  let line = 1;
  for (let at = t.indexOf(LF); at >= 0 && at < begin; at = t.indexOf(LF, at + 1)) {
    ++line;
  }
  return { line, text: t.subarray(begin) };
}

// Finds the first armored block in a text (a string or bytes; it ends at
// its first zero byte) and decodes the envelope it carries.
export function dearmor(text) {
  return finish(dearmorSteps(text));
}

// dearmor() in slices, letting the page paint and answer between them:
// `onProgress` gets the share done now and then.
export function dearmorInSlices(text, onProgress) {
  return finishInSlices(dearmorSteps(text), onProgress);
}

function* dearmorSteps(text) {
  let t = typeof text === "string" ? encoder.encode(text) : asBytes(text);
  if (t === null) {
    fail("invalid", "the armored text must be a string or bytes");
  }
  const zero = t.indexOf(0);
  if (zero >= 0) {
    t = t.subarray(0, zero);
  }
  const unreadable = (why) => fail("invalid", why);
  const end = indexOf(t, END_BYTES, 0, t.length);
  if (end < 0) {
    unreadable("the armored block has no end marker");
  }
  const begin = indexOf(t, BEGIN_BYTES, 0, end + BEGIN_BYTES.length - 1);
  if (begin < 0 || begin >= end) {
    unreadable("the text holds no begin marker before its first end marker");
  }
  let start = indexOf(t, [LF, LF], begin, end + 1);
  if (start >= 0) {
    start += 2;
  } else if ((start = indexOf(t, [CR, LF, CR, LF], begin, end + 3)) >= 0) {
    start += 4;
  } else if ((start = mendedBodyStart(t, begin, end)) < 0) {
    unreadable("the armored block has no empty line between its header lines and its body");
  }
  const envelope = yield* decodeFiltered(t, start, end);
  if (typeof envelope === "number") {
    unreadable(
      `the armored block does not decode: its body holds ${envelope} base64 ` +
        "characters, not a multiple of 4",
    );
  }
  return envelope;
}
