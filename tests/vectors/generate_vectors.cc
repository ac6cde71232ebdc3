// SPDX-License-Identifier: Apache-2.0
// Writes every test vector into a directory: generate_vectors DIR.
//
// Sealed envelopes come from the library's internal sealing path with the
// random bytes and the clock given; armored texts from corvane_armor.
// Every expected outcome is stated here, case by case, and checked against
// the library before a file is written, so a vector never records a fault.
// Key derivation and the expansion are also computed here from their
// written definitions and must agree with the library; a few envelopes are
// sealed here from the written definition too, the only way to get
// authentic envelopes the sealer never makes (unterminated texts, an expiry
// beyond 2^63).
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/envelope_record.h"
#include "core/key_derivation.h"
#include "core/open.h"
#include "core/radix3.h"
#include "core/seal.h"
#include "corvane.h"
#include "support/text_edits.h"
#include "vector_file.h"

namespace corvane::vectors {
namespace {

// Builds the vectors in six families (open, seal, armor, dearmor, expand, derive) and stores each
// through one shared Writer. A family function makes its inputs, mostly by editing one base
// envelope or its armor, and hands them to a helper that runs the library, fills in the fields and
// writes the file. The reference functions compute the key, the expansion and the envelope a
// second time for comparison. A disagreement or an I/O failure ends the process through this
// function with status 1, and files written before that stay in the directory. Clock values and
// random bytes are inputs here, so runs can be repeated.
[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "generate_vectors: %s\n", what.c_str());
  std::exit(1);
}

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes &b) { return std::string(b.begin(), b.end()); }

Bytes read_whole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    die("cannot read " + path);
  }
  // The second iterator is default-constructed and so stands for the end of the stream.
  // Unformatted iteration keeps blanks and line ends, which a golden binary envelope needs. An
  // empty file gives an empty vector, not an error.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- The written definitions, restated as a second implementation --------

constexpr char kLabel[] = "corvane/envelope/content-key/aes-256";

// The key is SHA-256 over the first 32 block bytes, the passphrase and the label, in that order.
// Without a passphrase that is 32 + 36 = 68 bytes of input, with a 300-byte one 32 + 256 + 36 =
// 324. An empty passphrase adds nothing, so it yields the same key as none at all.
Bytes reference_key(const uint8_t *block, const std::optional<Bytes> &pass) {
  Bytes input(block, block + 32);
  if (pass) {
    // Bytes past the 256th are dropped without an error, so two passphrases that share their first
    // 256 bytes give one key.
    const size_t n = std::min<size_t>(pass->size(), 256);
    input.insert(input.end(), pass->begin(), pass->begin() + n);
  }
  // The label is 36 characters long; taking exactly that many leaves out the literal's closing
  // zero byte, which would change every key.
  input.insert(input.end(), kLabel, kLabel + 36);
  Bytes key(32);
  unsigned int len = 0;
  if (EVP_Digest(input.data(), input.size(), key.data(), &len, EVP_sha256(),
                 nullptr) != 1) {
    die("SHA-256 failed");
  }
  return key;
}

// Two passes over 192 bytes. The first adds to each table byte an amount picked by a rotated table
// byte mixed with the seed, the second nudges each result by at most one and masks it with one
// byte derived from the rotation. The seed must hold at least two bytes and is repeated when
// shorter than 192.
Bytes reference_expand(const Bytes &seed, const BaseTable &table) {
  // The rotation depends on the first two seed bytes alone. Equal ones cancel out, so a zero seed
  // gives 0x5a, which is 90. Values from 192 to 255 are possible and wrap in the table index
  // below.
  const unsigned r = (seed[0] ^ seed[1] ^ 0x5a) & 0xff;
  Bytes out(192);
  for (unsigned j = 0; j < 192; ++j) {
    const unsigned m = table[(r + j) % 192] ^ seed[j % seed.size()];
    // Only the two low bits of m choose the addend, and the lowest one wins: m = 3 gives 0x1d, m =
    // 6 gives 0x2b, m = 4 gives 0. The sum is cut to eight bits when stored.
    const unsigned addend = (m & 1) ? 0x1d : (m & 2) ? 0x2b : 0;
    out[j] = static_cast<uint8_t>(table[j] + addend);
  }
  // One mask byte serves the whole output. For r = 90 it is 90 * 59 = 5310, cut to eight bits:
  // 190.
  const unsigned w = (r * 0x3b) & 0xff;
  for (unsigned j = 0; j < 192; ++j) {
    unsigned b = out[j];
    // 4 * b is deliberately kept wider than a byte, since cutting it to eight bits would change
    // the remainder. With b = 10 and r = 90: 40 ^ 5 ^ 90 = 119, and 119 % 3 = 2, so b becomes 9
    // and is stored as 9 ^ 190 = 183.
    const unsigned t = ((4 * b) ^ (b >> 1) ^ r) % 3;
    b = t == 1 ? b + 1 : t == 2 ? b - 1 : b;
    // The cut to eight bits comes after the nudge and makes it wrap: 255 + 1 is stored as 0 and 0
    // - 1 as 255, each before the mask is applied.
    out[j] = static_cast<uint8_t>((b & 0xff) ^ w);
  }
  return out;
}

// Seals `message` under a header given in full (its tag and ciphertext_len
// are filled in here), as the format document describes.
Bytes reference_seal(Bytes header, const Bytes &message,
                     const std::optional<Bytes> &pass) {
  // The header is a copy, so the caller's bytes stay as they were. Resizing gives the offsets
  // below a full header to work on whatever length came in; missing bytes become zero.
  header.resize(kHeaderSize);
  // The length has to be stored before the header is copied into the envelope, or the result would
  // carry the caller's old value. GCM adds no padding, so the ciphertext is as long as the
  // message.
  store_le32(header.data() + kCiphertextLenOffset,
             static_cast<uint32_t>(message.size()));
  const Bytes key = reference_key(header.data() + kBlockOffset, pass);
  Bytes envelope = header;
  envelope.resize(kHeaderSize + message.size());
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  // The calls depend on their order: additional data first (a null output buffer marks it as
  // such), then the message, then the final step, and only then can the tag be read. The chain
  // stops at the first call that fails. The tag goes into the envelope and replaces whatever the
  // given header held there.
  const bool ok =
      ctx != nullptr &&
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(),
                         header.data() + kNonceOffset) == 1 &&
      EVP_EncryptUpdate(ctx, nullptr, &n, header.data(), kAadSize) == 1 &&
      EVP_EncryptUpdate(ctx, envelope.data() + kHeaderSize, &n, message.data(),
                        static_cast<int>(message.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, envelope.data() + kHeaderSize + n, &n) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                          envelope.data() + kTagOffset) == 1;
  // Reached on success and failure alike, before the result is looked at, so the context is
  // released on both paths. OpenSSL accepts a null context here.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    die("AES-256-GCM failed");
  }
  return envelope;
}

// ---- Inputs --------------------------------------------------------------

constexpr uint64_t kCreated = 1700000000;  // 2023-11-14 22:13:20 UTC
// In seconds, and 64 bits wide on purpose: multiplied by the largest 32-bit hour count it would
// overflow a 32-bit type.
constexpr uint64_t kHour = 3600;
constexpr char kPass[] = "correct horse battery staple";

// 44 bytes that differ per `n`: 32 of seed, then 12 of nonce.
Bytes draw(unsigned n) {
  Bytes d(kSealDrawSize);
  for (size_t i = 0; i < d.size(); ++i) {
    // The byte is n * 73 + i * 29 + 11 modulo 256, so draw(0) starts 11, 40, 69 and draw(1) starts
    // 84, 113, 142. Because 73 is odd, two different numbers below 256 give draws that differ in
    // every position.
    d[i] = static_cast<uint8_t>(size_t{n} * 73 + i * 29 + 11);
  }
  return d;
}

// A passphrase of `len` bytes, none of them zero.
Bytes long_passphrase(size_t len) {
  Bytes b(len);
  for (size_t i = 0; i < len; ++i) {
    // The remainder lies between 0 and 254, so adding 1 gives 1 to 255. Byte 36 is 1 + 252 = 253
    // and byte 37 is 1 + 259 % 255 = 5. A zero would end the passphrase early once it is passed as
    // a C string.
    b[i] = static_cast<uint8_t>(1 + i * 7 % 255);
  }
  return b;
}

// Byte i is i * step + 7 modulo 256: the default step starts 7, 138, 13. With step 1 the values
// count up from 7 and wrap after 255, so 256 bytes hold each value exactly once.
Bytes pattern(size_t len, unsigned step = 131) {
  Bytes b(len);
  for (size_t i = 0; i < len; ++i) {
    b[i] = static_cast<uint8_t>(i * step + 7);
  }
  return b;
}

// The defaults describe the base envelope, and seal({}) makes it again wherever it is needed.
// Other cases name only the fields they change. Changing a default here therefore changes the base
// vectors and everything edited from them.
struct SealSpec {
  std::string sender = "alice@example.org";
  std::string recipient = "bob@example.org";
  std::string subject = "quarterly figures";
  Bytes message = bytes_of("Meet at the north gate at nine; bring the ledger.");
  std::optional<Bytes> passphrase = bytes_of(kPass);
  uint32_t expiry_hours = 1;
  int32_t user_flag = 0;
  uint64_t created = kCreated;
  // The qualified name is needed because the member hides the function of the same name inside
  // this struct.
  Bytes draw = vectors::draw(0);
};

// An absent and an empty passphrase both come back as an empty string, so callers still look at
// the optional to choose between a null pointer and a pointer to an empty text. They keep the
// returned string in a variable because the pointer they pass on points into it.
std::string pass_c(const std::optional<Bytes> &p) {
  return p ? text_of(*p) : std::string();
}

// Seals through the internal entry point, which takes the random bytes and the creation time as
// arguments, so one spec describes one envelope. The request holds only pointers into `s` and
// `pass`, and both outlive the call.
Bytes seal(const SealSpec &s) {
  const std::string pass = pass_c(s.passphrase);
  // An empty vector may have a null data pointer, so an empty message is passed as the address of
  // this byte with length 0.
  static const uint8_t kEmpty = 0;
  const SealRequest request{
      {s.sender.c_str(), s.recipient.c_str(), s.subject.c_str(),
       s.passphrase ? pass.c_str() : nullptr, s.expiry_hours, s.user_flag},
      s.message.empty() ? &kEmpty : s.message.data(),
      s.message.size()};
  uint8_t *out = nullptr;
  uint64_t out_len = 0;
  // The size given is kSealDrawSize whatever s.draw holds, so a spec with its own draw must supply
  // that many bytes.
  if (seal_envelope_with(request, SealDraw(s.draw.data(), kSealDrawSize),
                         s.created, &out, &out_len) != CORVANE_OK) {
    die("sealing failed");
  }
  // The envelope is copied into an owned vector first, then the library's buffer is released with
  // free.
  Bytes envelope(out, out + out_len);
  std::free(out);
  return envelope;
}

std::string armor_text(const Bytes &envelope) {
  char *out = nullptr;
  if (corvane_armor(envelope.data(), envelope.size(), &out) != CORVANE_OK) {
    die("armoring failed");
  }
  std::string text(out);
  std::free(out);
  return text;
}

// ---- Writing -------------------------------------------------------------

const char *expect_word(corvane_status s) {
  switch (s) {
    case CORVANE_OK:
      return "success";
    case CORVANE_ERR_INVALID:
      return "invalid";
    case CORVANE_ERR_CRYPTO:
      return "crypto";
    case CORVANE_ERR_EXPIRED:
      return "expired";
    default:
      // Ends the program and does not return, which is why no value follows the switch. A case
      // that expects some further status needs a word of its own above.
      die("no vector word for status " + std::to_string(s));
  }
}

// A passphrase as text when it reads as such, else as hex.
void set_passphrase(Vector &v, const std::optional<Bytes> &p) {
  if (!p) {
    return;
  }
  // The test for emptiness comes first because front and back need an element. An empty passphrase
  // counts as printable and is written as a field with an empty value, while an absent one writes
  // no field, so the two stay distinct in the file.
  bool printable = p->empty() || (p->front() != ' ' && p->back() != ' ');
  for (uint8_t c : *p) {
    // Printable means 0x20 to 0x7e. One byte outside that range sends the whole passphrase to the
    // hex field, as happens with long_passphrase, whose first byte is 1.
    printable = printable && c >= 0x20 && c < 0x7f;
  }
  if (printable) {
    v.set("passphrase", text_of(*p));
  } else {
    v.set("passphrase-hex", hex(*p));
  }
}

// Owns the output directory's name and the set of names written in this run. The directory must
// already exist, since opening a file does not create it. Files of the same name from an earlier
// run are replaced, and files whose vectors are no longer generated are left where they are.
class Writer {
 public:
  explicit Writer(std::string dir) : dir_(std::move(dir)) {}

  void write(const std::string &name, const Vector &v) {
    const std::string path = dir_ + "/" + name + kSuffix;
    // Checked before the file is opened, because opening truncates: a repeated name would
    // otherwise wipe the earlier vector before the clash was noticed.
    if (!names_.insert(name).second) {
      die("two vectors named " + name);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const Bytes file = serialize(v);
    out.write(reinterpret_cast<const char *>(file.data()),
              static_cast<std::streamsize>(file.size()));
    // A failed open leaves the stream in an error state that the write and the flush keep, so this
    // one test covers opening, writing and flushing.
    if (!out.flush()) {
      die("cannot write " + path);
    }
  }

  [[nodiscard]] size_t count() const { return names_.size(); }

 private:
  std::string dir_;
  std::set<std::string> names_;
};

// Gives a vector the two fields that all six kinds share; the callers add their own fields and the
// body.
Vector head(const char *kind, const std::string &comment) {
  Vector v;
  v.set("kind", kind);
  v.set("comment", comment);
  return v;
}

// The cases below fill this by position, so the order of the members is part of each of those
// calls. The last two may be left out: a failing case has no message, and a body is binary unless
// marked as armored.
struct OpenCase {
  std::string name;
  std::string comment;
  Bytes body;  // an envelope, or an armored text when `armored`
  std::optional<Bytes> passphrase = bytes_of(kPass);
  uint64_t now = kCreated;
  corvane_status expect;
  Bytes message = {};  // for success
  bool armored = false;
};

// Runs the case the way a reader of the vector would: remove the armor if there is any, then open
// at the given time. Only a result that matches the stated one gets as far as being written.
void open_vector(Writer &w, const OpenCase &c) {
  Bytes envelope = c.body;
  corvane_status status = CORVANE_OK;
  if (c.armored) {
    const Dearmored d = dearmor(text_of(c.body));
    // A text that cannot be dearmored settles the case with this status, and the opening step
    // below is skipped.
    status = d.status;
    envelope = d.envelope;
  }
  Bytes message;
  if (status == CORVANE_OK) {
    const std::string pass = pass_c(c.passphrase);
    uint8_t *out = nullptr;
    uint64_t out_len = 0;
    status = open_envelope_at(envelope.data(), envelope.size(),
                              c.passphrase ? pass.c_str() : nullptr, c.now,
                              nullptr, &out, &out_len);
    if (status == CORVANE_OK) {
      message.assign(out, out + out_len);
      std::free(out);
    }
  }
  // The message is compared only on success; a failing case is judged by its status alone.
  if (status != c.expect || (status == CORVANE_OK && message != c.message)) {
    die(c.name + ": the library gives " + std::to_string(status));
  }
  Vector v = head("open", c.comment);
  if (c.armored) {
    v.set("armored", "yes");
  }
  set_passphrase(v, c.passphrase);
  v.set("now", std::to_string(c.now));
  v.set("expect", expect_word(c.expect));
  if (c.expect == CORVANE_OK) {
    v.set("message-sha256", sha256_hex(c.message));
  }
  // The body is recorded as given, still armored if it came that way, not as the decoded envelope
  // used above.
  v.body = c.body;
  w.write("open-" + c.name, v);
}

// Records all inputs of one sealing together with the envelope they produce. The texts are written
// in hex because some cases hold line breaks and control bytes. Only success is asked of the
// sealer here; its agreement with the written definition is tested on the base envelope in
// open_vectors.
void seal_vector(Writer &w, const std::string &name, const std::string &comment,
                 const SealSpec &s) {
  Vector v = head("seal", comment);
  v.set("sender-hex", hex(bytes_of(s.sender)));
  v.set("recipient-hex", hex(bytes_of(s.recipient)));
  v.set("subject-hex", hex(bytes_of(s.subject)));
  v.set("message-hex", hex(s.message));
  if (s.passphrase) {
    v.set("passphrase-hex", hex(*s.passphrase));
  }
  v.set("expiry-hours", std::to_string(s.expiry_hours));
  v.set("user-flag", std::to_string(s.user_flag));
  v.set("created", std::to_string(s.created));
  v.set("random-hex", hex(s.draw));
  v.body = seal(s);
  w.write("seal-" + name, v);
}

void armor_vector(Writer &w, const std::string &name,
                  const std::string &comment, const Bytes &envelope) {
  Vector v = head("armor", comment);
  v.set("envelope-hex", hex(envelope));
  v.body = bytes_of(armor_text(envelope));
  // The armored text must decode to the same bytes before it is recorded. This also works for
  // input that is no envelope, since the comparison looks only at bytes.
  const Dearmored back = dearmor(text_of(v.body));
  if (back.status != CORVANE_OK || back.envelope != envelope) {
    die(name + ": the armor does not read back");
  }
  w.write("armor-" + name, v);
}

// `same` (for success): the text must give back `envelope` exactly;
// otherwise whatever the library decodes is recorded.
void dearmor_vector(Writer &w, const std::string &name,
                    const std::string &comment, const std::string &text,
                    corvane_status expect, const Bytes *same = nullptr) {
  const Dearmored d = dearmor(text);
  if (d.status != expect || (same != nullptr && d.envelope != *same)) {
    die(name + ": the library gives " + std::to_string(d.status));
  }
  Vector v = head("dearmor", comment);
  v.set("expect", expect_word(expect));
  // Only accepted texts carry a digest, as a refused one has no decoded bytes to describe.
  if (expect == CORVANE_OK) {
    v.set("envelope-sha256", sha256_hex(d.envelope));
  }
  v.body = bytes_of(text);
  w.write("dearmor-" + name, v);
}

void expand_vector(Writer &w, const std::string &name,
                   const std::string &comment, bool keygen, const Bytes &seed) {
  const BaseTable &table = keygen ? kKeygenTable : kSealTable;
  Bytes out(kExpansionSize);
  radix3_expand(seed.data(), seed.size(), table, out.data());
  // The reference always returns 192 bytes, so this comparison fails on a different kExpansionSize
  // as well as on different contents.
  if (out != reference_expand(seed, table)) {
    die(name + ": the expansion differs from its definition");
  }
  Vector v = head("expand", comment);
  v.set("table", keygen ? "keygen" : "seal");
  v.set("seed-hex", hex(seed));
  v.body = out;
  w.write("expand-" + name, v);
}

void derive_vector(Writer &w, const std::string &name,
                   const std::string &comment, const Bytes &block,
                   const std::optional<Bytes> &pass) {
  const std::string p = pass_c(pass);
  Bytes key(kKeySize);
  if (!derive_key(block.data(), pass ? p.c_str() : nullptr, key.data())) {
    die("derive_key failed");
  }
  // The library takes the passphrase as a C string and the reference takes it as counted bytes. A
  // zero byte inside it would end it for the first only, so the cases here must not contain one.
  if (key != reference_key(block.data(), pass)) {
    die(name + ": the key differs from its definition");
  }
  Vector v = head("derive", comment);
  v.set("block-hex", hex(block));
  set_passphrase(v, pass);
  v.body = key;
  w.write("derive-" + name, v);
}

// ---- Text surgery --------------------------------------------------------

using test::crlf;
using test::decorated;
using test::replace_all;

// Index of the first body character, just past the first LF LF. At body - 2 stands the LF that
// ends the last head line and at body - 1 the LF that is the blank line itself; many edits below
// insert or erase at body - 1. It fits only LF text that has a blank line, such as armor_text
// returns.
size_t body_start(const std::string &armored) {
  return armored.find("\n\n") + 2;
}

// Index of the first dash of the end marker. The character before it is the LF that closes the
// last body line.
size_t end_marker(const std::string &armored) {
  return armored.find(CORVANE_ARMOR_END);
}

// Works on its own copy, so a shared base envelope can be passed again and again. The index is not
// checked and must lie inside the vector.
Bytes with_byte(Bytes b, size_t at, uint8_t value) {
  b[at] = value;
  return b;
}

// Overwrites four bytes on a copy, low byte first; `at + 4` must not pass the end. Two calls four
// bytes apart replace a 64-bit field.
Bytes with_le32(Bytes b, size_t at, uint32_t value) {
  store_le32(b.data() + at, value);
  return b;
}

// `len` must not exceed the size, as the end iterator is computed without a check.
Bytes cut(const Bytes &b, size_t len) {
  return Bytes(b.begin(), b.begin() + len);
}

Bytes joined(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A header as the sealer lays it out, with texts taken as they are (no cut,
// so a text of the field's full size has no terminator).
Bytes header_of(const std::string &sender, const std::string &recipient,
                const std::string &subject, uint16_t flags, uint64_t created,
                uint64_t expires, unsigned draw_n) {
  // Starting from zeros pads the shorter texts, and leaves the tag and ciphertext_len at zero.
  // reference_seal fills those two in; the armor cases use the header without sealing it.
  Bytes h(kHeaderSize, 0);
  std::memcpy(h.data() + kMagicOffset, kMagic, kMagicSize);
  store_le16(h.data() + kFlagsOffset, flags);
  std::memcpy(h.data() + kSenderOffset, sender.data(),
              std::min(sender.size(), kSenderSize));
  std::memcpy(h.data() + kRecipientOffset, recipient.data(),
              std::min(recipient.size(), kRecipientSize));
  std::memcpy(h.data() + kSubjectOffset, subject.data(),
              std::min(subject.size(), kSubjectSize));
  store_le64(h.data() + kCreatedAtOffset, created);
  store_le64(h.data() + kExpiresAtOffset, expires);
  // The 44 bytes are split as in sealing: the first 32 are the seed expanded into the block, the
  // remaining 12 become the nonce.
  const Bytes d = draw(draw_n);
  const Bytes block =
      reference_expand(Bytes(d.begin(), d.begin() + 32), kSealTable);
  std::memcpy(h.data() + kBlockOffset, block.data(), kBlockSize);
  std::memcpy(h.data() + kNonceOffset, d.data() + 32, kNonceSize);
  return h;
}

// ---- The vectors -----------------------------------------------------------

void open_vectors(Writer &w) {
  // Nearly all cases up to the golden files start from this one envelope. Its message is 49 bytes
  // long, so with the 760-byte header the envelope has 809 bytes, and it expires at 1700003600.
  const SealSpec base;
  const Bytes e = seal(base);
  const Bytes &m = base.message;
  const uint64_t expires = kCreated + kHour;
  const size_t len = e.size();

  // The library's sealer and the written definition agree.
  Bytes header(e.begin(), e.begin() + kHeaderSize);
  // The header comes from the library's envelope, while key, ciphertext, length and tag are
  // computed again and must match byte for byte. The block is taken as it stands here; its
  // expansion is compared in expand_vectors, which uses the same seed.
  if (reference_seal(header, m, base.passphrase) != e) {
    die("the sealer differs from its definition");
  }

  auto add = [&](const OpenCase &c) { open_vector(w, c); };
  add({"sealed", "the base envelope, opened at its sealing time", e,
       bytes_of(kPass), kCreated, CORVANE_OK, m});
  // The limit is inclusive: 1700003600 still opens, and the next case fails at 1700003601.
  add({"at-expiry", "expires_at equals now: still opens", e, bytes_of(kPass),
       expires, CORVANE_OK, m});
  add({"one-second-past-expiry", "now is expires_at + 1", e, bytes_of(kPass),
       expires + 1, CORVANE_ERR_EXPIRED});
  add({"expired-wrong-passphrase",
       "expiry is checked before the key: expired, not crypto", e,
       bytes_of("wrong"), expires + 1, CORVANE_ERR_EXPIRED});
  // The header still announces 49 ciphertext bytes and none follow, which would be invalid at an
  // earlier time. The same cut with `now` at creation appears below as header-only.
  add({"expired-cut-short",
       "expiry is checked before the ciphertext length: expired, not invalid",
       cut(e, kHeaderSize), bytes_of(kPass), expires + 1, CORVANE_ERR_EXPIRED});
  add({"before-creation", "created_at is not checked: now 0 opens", e,
       bytes_of(kPass), 0, CORVANE_OK, m});
  add({"wrong-passphrase", "a wrong passphrase fails authentication", e,
       bytes_of("correct horse battery stapler"), kCreated,
       CORVANE_ERR_CRYPTO});
  add({"no-passphrase", "sealed with a passphrase, opened without one", e,
       std::nullopt, kCreated, CORVANE_ERR_CRYPTO});
  // Bytes{} is a passphrase that is present but empty, so the library gets a pointer to an empty
  // string here and a null pointer in the case before.
  add({"empty-passphrase", "an empty passphrase is no passphrase", e, Bytes{},
       kCreated, CORVANE_ERR_CRYPTO});
  add({"two-zero-bytes-appended", "bytes after the ciphertext are ignored",
       joined(e, {0, 0}), bytes_of(kPass), kCreated, CORVANE_OK, m});
  add({"envelope-appended",
       "a second envelope after the first is ignored like any trailing bytes",
       joined(e,
              seal(SealSpec{.message = bytes_of("second"), .draw = draw(15)})),
       bytes_of(kPass), kCreated, CORVANE_OK, m});

  // The cuts fall inside fields and on their borders: flags start at 6, the sender at 8, the
  // recipient at 136, the subject at 264, created_at at 520, expires_at at 528, the block at 536,
  // the nonce at 728, the tag at 740 and the length at 756. Even a complete header is invalid,
  // because its length field still asks for 49 bytes.
  const struct {
    size_t len;
    const char *name;
  } kCuts[] = {
      {0, "empty"},
      {5, "in-magic"},
      {6, "after-magic"},
      {8, "after-flags"},
      {100, "in-sender"},
      {136, "after-sender"},
      {264, "after-recipient"},
      {520, "after-subject"},
      {528, "after-created-at"},
      {536, "after-expires-at"},
      {728, "after-ephemeral-block"},
      {740, "after-nonce"},
      {756, "after-tag"},
      {759, "one-byte-short-of-the-header"},
      {760, "header-only"},
      {len - 1, "one-byte-short-of-the-ciphertext"},
  };
  for (const auto &c : kCuts) {
    add({std::string("cut-") + c.name,
         "the base envelope cut to " + std::to_string(c.len) + " bytes",
         cut(e, c.len), bytes_of(kPass), kCreated, CORVANE_ERR_INVALID});
  }

  const uint32_t mlen = static_cast<uint32_t>(m.size());
  // The true length is 49. A larger value asks for data that is not there and is refused as
  // invalid. A smaller one such as 48 fits inside the data, passes the length check and fails only
  // at the tag, since the remaining byte counts as trailing.
  const struct {
    uint32_t value;
    const char *name;
    corvane_status expect;
    const char *why;
  } kLengths[] = {
      {mlen + 1, "one-beyond-the-data", CORVANE_ERR_INVALID,
       "ciphertext_len one byte beyond the data"},
      {0x7fffffff, "2p31-minus-1", CORVANE_ERR_INVALID,
       "ciphertext_len 2^31 - 1, far beyond the data"},
      {0x80000000, "2p31", CORVANE_ERR_INVALID,
       "ciphertext_len 2^31: the length check comes first; with the data "
       "there it would be crypto"},
      {0xffffffff, "2p32-minus-1", CORVANE_ERR_INVALID,
       "ciphertext_len 2^32 - 1"},
      {mlen - 1, "one-short", CORVANE_ERR_CRYPTO,
       "ciphertext_len one byte short: lies outside the additional data, but "
       "selects the ciphertext the tag covers"},
      {0, "zero", CORVANE_ERR_CRYPTO, "ciphertext_len 0"},
  };
  for (const auto &c : kLengths) {
    add({std::string("ciphertext-len-") + c.name, c.why,
         with_le32(e, kCiphertextLenOffset, c.value), bytes_of(kPass), kCreated,
         c.expect});
  }

  // Only the first five magic bytes are compared, so byte 5 belongs to the flips below, with a
  // different outcome. Flipping one bit makes sure the byte really changes.
  for (size_t i = 0; i < 5; ++i) {
    add({"magic-byte-" + std::to_string(i),
         "magic byte " + std::to_string(i) + " changed",
         with_byte(e, i, static_cast<uint8_t>(e[i] ^ 0x20)), bytes_of(kPass),
         kCreated, CORVANE_ERR_INVALID});
  }
  add({"magic-version-2", "CRVN2 is not this format", with_byte(e, 4, '2'),
       bytes_of(kPass), kCreated, CORVANE_ERR_INVALID});

  // Each entry names a byte whose lowest bit is flipped and must end in an authentication failure,
  // either because the additional data covers the byte or because it feeds the key, the cipher or
  // the tag. Offsets 731 and 732 sit on the two sides of the additional data's end. For expires_at
  // the flip turns 1700003600 into 1700003601, so expiry does not hide the result.
  const struct {
    size_t at;
    const char *name;
    const char *why;
  } kFlips[] = {
      {5, "magic-zero-byte", "byte 5 is not compared but is authenticated"},
      {6, "flags", "flags are never read back but are authenticated"},
      {8, "sender", "the sender is authenticated"},
      {520, "created-at", "created_at is authenticated"},
      {536, "block-first-byte", "the first 32 block bytes feed the key"},
      {600, "block-byte-64", "every block byte is authenticated"},
      {728, "nonce-first-byte", "the first four nonce bytes are authenticated"},
      {739, "nonce-last-byte",
       "the last eight nonce bytes are outside the additional data but feed "
       "the cipher"},
      {731, "last-aad-byte", "byte 731, the last of the additional data"},
      {732, "first-byte-after-aad",
       "byte 732, the first after the additional data (a nonce byte)"},
      {740, "tag", "the tag"},
      {755, "tag-last-byte", "the last tag byte"},
      {760, "ciphertext", "the first ciphertext byte"},
      {len - 1, "ciphertext-last-byte", "the last ciphertext byte"},
      {528, "expires-at",
       "expires_at moved by one second: not expired, but authenticated"},
  };
  for (const auto &c : kFlips) {
    add({std::string("flipped-") + c.name, c.why,
         with_byte(e, c.at, static_cast<uint8_t>(e[c.at] ^ 1)), bytes_of(kPass),
         kCreated, CORVANE_ERR_CRYPTO});
  }
  // Opened after the original expiry on purpose: with the field at zero the expiry check passes,
  // and the tag is what rejects the change. Two 32-bit stores clear the 64-bit field.
  add({"expires-at-cleared",
       "expires_at set to 0 to escape expiry: authenticated, so crypto",
       with_le32(with_le32(e, kExpiresAtOffset, 0), kExpiresAtOffset + 4, 0),
       bytes_of(kPass), expires + 1, CORVANE_ERR_CRYPTO});
  // The armored flag stays false, so the text reaches the opener without being decoded.
  add({"golden-armor-as-binary", "armored text is no binary envelope",
       read_whole(CORVANE_TEST_DATA_DIR "/golden.armor"), bytes_of(kPass),
       kCreated, CORVANE_ERR_INVALID});

  // Further envelopes, each sealed for its own point.
  const SealSpec never{
      .message = bytes_of("no expiry"), .expiry_hours = 0, .draw = draw(1)};
  add({"never-expires", "expires_at 0 never expires, even at the last second",
       seal(never), bytes_of(kPass), UINT64_MAX, CORVANE_OK, never.message});
  const SealSpec empty{
      .message = {}, .passphrase = std::nullopt, .draw = draw(2)};
  // One envelope serves three cases, opened with no passphrase, an empty one and "x". The first
  // two derive the same key and only the third fails.
  const Bytes empty_e = seal(empty);
  add({"empty-message",
       "an empty message without a passphrase: 760 bytes",
       empty_e,
       std::nullopt,
       kCreated,
       CORVANE_OK,
       {}});
  add({"empty-message-empty-passphrase",
       "sealed without a passphrase, opened with an empty one",
       empty_e,
       Bytes{},
       kCreated,
       CORVANE_OK,
       {}});
  add({"empty-message-with-passphrase",
       "sealed without a passphrase, opened with one", empty_e, bytes_of("x"),
       kCreated, CORVANE_ERR_CRYPTO});

  // 300 bytes exceed the 256 that enter the key. The 256-byte prefix therefore derives the same
  // key, and the 255-byte prefix, one byte short of the limit, does not.
  const Bytes long_pass = long_passphrase(300);
  const SealSpec long_spec{.message = bytes_of("long passphrase"),
                           .passphrase = long_pass,
                           .draw = draw(3)};
  const Bytes long_e = seal(long_spec);
  add({"passphrase-300-bytes", "a 300-byte passphrase", long_e, long_pass,
       kCreated, CORVANE_OK, long_spec.message});
  add({"passphrase-first-256-bytes",
       "only the first 256 bytes of a passphrase count", long_e,
       cut(long_pass, 256), kCreated, CORVANE_OK, long_spec.message});
  add({"passphrase-first-255-bytes", "255 bytes are not enough", long_e,
       cut(long_pass, 255), kCreated, CORVANE_ERR_CRYPTO});

  const SealSpec far{
      .message = bytes_of("far"), .expiry_hours = UINT32_MAX, .draw = draw(4)};
  // `now` is the expiry itself, 1700000000 + 3600 * 4294967295 = 15463582262000. Had the sealer
  // cut the product to 32 bits, the expiry would lie earlier and the case would come out as
  // expired.
  add({"largest-expiry", "expiry_hours 2^32 - 1, computed in 64 bits",
       seal(far), bytes_of(kPass), kCreated + kHour * UINT32_MAX, CORVANE_OK,
       far.message});

  const std::string full_sender(kSenderSize, 'S');
  const std::string full_recipient(kRecipientSize, 'R');
  const std::string full_subject(kSubjectSize, 'T');
  // The library's sealer cuts texts to leave room for a zero byte, so an envelope with completely
  // filled fields has to be built by the reference functions.
  const Bytes unterminated = reference_seal(
      header_of(full_sender, full_recipient, full_subject, 1, kCreated, 0, 5),
      bytes_of("unterminated"), bytes_of(kPass));
  add({"unterminated-texts",
       "texts that fill their fields, no zero byte: opening does not care",
       unterminated, bytes_of(kPass), kCreated, CORVANE_OK,
       bytes_of("unterminated")});
  // Read as a signed number, 2^63 would be negative and look long past; this case opens only under
  // an unsigned comparison.
  const Bytes high_expiry = reference_seal(
      header_of("alice", "bob", "high", 1, kCreated, uint64_t{1} << 63, 6),
      bytes_of("high"), bytes_of(kPass));
  add({"expires-at-2p63", "expires_at is compared unsigned: 2^63 lies ahead",
       high_expiry, bytes_of(kPass), kCreated, CORVANE_OK, bytes_of("high")});
  const Bytes early =
      reference_seal(header_of("alice", "bob", "early", 1, kCreated, 1, 7),
                     bytes_of("early"), bytes_of(kPass));
  add({"expires-at-1", "expires_at 1: long past", early, bytes_of(kPass),
       kCreated, CORVANE_ERR_EXPIRED});

  const Bytes golden = read_whole(CORVANE_TEST_DATA_DIR "/golden.envelope");
  const Bytes golden_message =
      bytes_of("The golden envelope: every build opens this.");
  const Bytes golden_pass = bytes_of("golden passphrase, sealed once");
  // The opening time is taken from the envelope's own header, so the golden cases do not depend on
  // the day the generator runs.
  const uint64_t golden_created = load_le64(golden.data() + kCreatedAtOffset);
  add({"golden-envelope", "tests/data/golden.envelope", golden, golden_pass,
       golden_created, CORVANE_OK, golden_message});
  add({"golden-armor", "tests/data/golden.armor",
       read_whole(CORVANE_TEST_DATA_DIR "/golden.armor"), golden_pass,
       golden_created, CORVANE_OK, golden_message, true});
  add({"armored-crlf", "the base envelope armored, CR LF line ends",
       bytes_of(crlf(armor_text(e))), bytes_of(kPass), kCreated, CORVANE_OK, m,
       true});
  add({"armored-expired",
       "the base envelope armored, opened too late",
       bytes_of(armor_text(e)),
       bytes_of(kPass),
       expires + 1,
       CORVANE_ERR_EXPIRED,
       {},
       true});
  // Cutting at the start of the marker keeps the whole body, so the missing marker is the only
  // defect.
  add({"armored-unreadable",
       "armored text without its end marker",
       bytes_of(armor_text(e).substr(0, end_marker(armor_text(e)))),
       bytes_of(kPass),
       kCreated,
       CORVANE_ERR_INVALID,
       {},
       true});
}

// The first five specs use the same messages and draws (0 to 4) as envelopes in open_vectors, so
// both families describe the same bytes. The later ones use 8 to 14, apart from the all-zero draw.
// A spec changed in one function has to be changed in the other to keep them paired.
void seal_vectors(Writer &w) {
  seal_vector(w, "base", "the envelope most open vectors start from", {});
  seal_vector(
      w, "no-expiry", "expiry_hours 0: expires_at 0",
      {.message = bytes_of("no expiry"), .expiry_hours = 0, .draw = draw(1)});
  seal_vector(w, "empty-message", "an empty message, no passphrase: flags 0",
              {.message = {}, .passphrase = std::nullopt, .draw = draw(2)});
  seal_vector(w, "passphrase-300-bytes",
              "only the first 256 passphrase bytes enter the key",
              {.message = bytes_of("long passphrase"),
               .passphrase = long_passphrase(300),
               .draw = draw(3)});
  seal_vector(w, "largest-expiry", "expiry_hours 2^32 - 1",
              {.message = bytes_of("far"),
               .expiry_hours = UINT32_MAX,
               .draw = draw(4)});
  seal_vector(w, "empty-passphrase", "an empty passphrase: flags 0",
              {.passphrase = Bytes{}, .draw = draw(8)});
  // The base passphrase is still set, so bit 0 is set as well and the flags field holds 3; the
  // value 5 itself is not stored there.
  seal_vector(w, "user-flag-5", "any non-zero user flag sets only bit 1",
              {.user_flag = 5, .draw = draw(9)});
  seal_vector(w, "user-flag-negative", "user flag -1 with a passphrase: 3",
              {.user_flag = -1, .draw = draw(10)});
  // Each field keeps one byte for the terminating zero, so even the 128-byte recipient loses its
  // last character.
  seal_vector(w, "texts-cut",
              "sender 200, recipient 128, subject 300 bytes: cut to 127, "
              "127 and 255",
              {.sender = std::string(200, 's'),
               .recipient = std::string(128, 'r'),
               .subject = std::string(300, 'u'),
               .draw = draw(11)});
  seal_vector(w, "texts-with-line-breaks",
              "texts are raw bytes: CR, LF, controls and UTF-8 kept",
              {.sender = "eve\r\n",
               .recipient = "\tbob\x7f",
               .subject = "hi\n\nthere \xc2\x9b\xc3\xa9",
               .draw = draw(12)});
  seal_vector(w, "zero-draw", "all 44 random bytes zero", {.draw = Bytes(44)});
  seal_vector(w, "binary-message", "every byte value once",
              {.message = pattern(256, 1), .draw = draw(13)});
  // The expiry is 0 + 24 * 3600 = 86400. A creation time of zero does not make expires_at zero,
  // which would mean no expiry.
  seal_vector(w, "created-zero", "created_at 0 with a 24-hour expiry",
              {.expiry_hours = 24, .created = 0, .draw = draw(14)});
}

void armor_vectors(Writer &w) {
  armor_vector(w, "golden", "tests/data/golden.envelope",
               read_whole(CORVANE_TEST_DATA_DIR "/golden.envelope"));
  armor_vector(w, "base", "the base envelope", seal({}));
  const struct {
    size_t len;
    const char *name;
    const char *why;
  } kLengths[] = {
      {0, "760-bytes", "15 full body lines and one of 56"},
      {1, "761-bytes", "ends in two '='"},
      {2, "762-bytes", "ends in one '='"},
      {7, "767-bytes", "base64 fills the last line exactly, with padding"},
      {8, "768-bytes", "base64 fills the last line exactly, no padding"},
      {9, "769-bytes", "a last line of four characters"},
  };
  unsigned n = 20;
  for (const auto &c : kLengths) {
    armor_vector(w, c.name, c.why,
                 seal({.message = pattern(c.len), .draw = draw(n++)}));
  }
  const struct {
    const char *name;
    const char *sender;
    const char *recipient;
    const char *subject;
  } kTexts[] = {
      {"empty-texts", "", "", ""},
      {"dashes-4", "----", "x----", "----x"},
      {"dashes-5", "-----", "x-----x", "-----END CORVANE ENVELOPE-----"},
      {"dashes-10", "----------", "-----BEGIN CORVANE ENVELOPE-----",
       "---------- -----x----"},
      {"dashes-not-in-one-run", "x-y-z-w-v-u", "-- -- --", "-----"},
      {"line-breaks", "eve\r\n\n", "\nbob", "hi\nSender: mallory\r\n\r\nQUJD"},
      {"control-characters", "a\tb\x01\x1f\x7f", "bob\x1b[2J",
       "hi\x1b]0;pwned\a\x1b[2J"},
      {"c1-controls", "\xc2\x80\xc2\x9f-alice", "bob\xc2\x85",
       "\xc2\x9b"
       "2J \xc2\xc2\x8d \xc2\xa0 \xc2\x7f \xc3\xa9 \xc2"},
  };
  for (const auto &c : kTexts) {
    armor_vector(w, c.name,
                 "readable lines of these texts; the body keeps the bytes",
                 seal({.sender = c.sender,
                       .recipient = c.recipient,
                       .subject = c.subject,
                       .draw = draw(n++)}));
  }
  const std::string full_sender(kSenderSize, 'S');
  const std::string full_recipient(kRecipientSize, '-');
  std::string full_subject(kSubjectSize, 'T');
  full_subject[kSubjectSize - 2] = '\xc2';
  full_subject[kSubjectSize - 1] = '\x9b';
  armor_vector(w, "unterminated-texts",
               "128, 128 and 256 text bytes, no zero: read to the field's end; "
               "a C1 pair ends the subject field",
               joined(header_of(full_sender, full_recipient, full_subject, 0,
                                kCreated, 0, n++),
                      bytes_of("xyz")));
  armor_vector(w, "c1-pair-split-by-fields",
               "a C2 that ends the full sender field and a 9B that starts the "
               "recipient are no pair",
               header_of(std::string(kSenderSize - 1, 'a') + "\xc2",
                         "\x9b"
                         "recipient",
                         "subject", 0, kCreated, 0, n++));
  armor_vector(w, "not-an-envelope", "760 bytes without magic are wrapped too",
               pattern(kHeaderSize, 1));
  const struct {
    const char *name;
    const char *why;
    const char *sender;
    const char *recipient;
    const char *subject;
  } kUnsafeTexts[] = {
      {"lone-c1-bytes",
       "lone bytes 0x80 to 0x9F become spaces, in UTF-8 characters they stay",
       "\x9b"
       "2J alice",
       "bob\x85\x80", "\xe2\x82\xac \xc4\x80 \x80\x9f \xe2\x82 \xed\xa0\x80"},
      {"bidi-controls", "each byte of a bidirectional control becomes a space",
       "alice\xe2\x80\xae",
       "\xe2\x81\xa6"
       "bob\xe2\x81\xa9",
       "gpj.\xe2\x80\xae"
       "exe \xd8\x9c \xe2\x80\x8e\xe2\x80\x8f \xe2\x80\xaa\xe2\x80\xac "
       "\xe2\x80\xad \xe2\x81\xa7\xe2\x81\xa8 \xe2\x80\xa9\xe2\x80\xaf"
       "\xe2\x81\xaa\xe2\x80\x8d\xd8\x9b"},
      // U+00AD, U+180E, U+200B to U+200D, U+2028, U+2029, U+2060, U+206F,
      // U+FEFF, U+FFF9, U+FFFB, U+E0001 and U+E007F, and the characters
      // around them: U+00AC, U+00AE, U+180D, U+180F, U+200A, U+2027,
      // U+205F, U+2070, U+FEFE, U+FFF8, U+FFFC, U+E0080.
      {"invisible-characters",
       "each byte of a zero-width, separator or other invisible format "
       "character becomes a space; the characters around them stay",
       "ali\xe2\x80\x8b"
       "ce\xef\xbb\xbf",
       "\xe2\x80\xa8"
       "bob\xe2\x80\xa9",
       "\xc2\xad \xe1\xa0\x8e \xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d "
       "\xe2\x81\xa0\xe2\x81\xaf \xef\xbf\xb9\xef\xbf\xbb "
       "\xf3\xa0\x80\x81\xf3\xa0\x81\xbf | \xc2\xac\xc2\xae "
       "\xe1\xa0\x8d\xe1\xa0\x8f \xe2\x80\x8a\xe2\x80\xa7 "
       "\xe2\x81\x9f\xe2\x81\xb0 \xef\xbb\xbe\xef\xbf\xb8\xef\xbf\xbc "
       "\xf3\xa0\x82\x80"},
  };
  for (const auto &c : kUnsafeTexts) {
    armor_vector(w, c.name, c.why,
                 seal({.sender = c.sender,
                       .recipient = c.recipient,
                       .subject = c.subject,
                       .draw = draw(n++)}));
  }
}

// Rules an implementation could get wrong and still pass every other vector:
// the writer's dash run after a terminal-unsafe unit, and which lines are
// blank.
void line_rule_vectors(Writer &w) {
  armor_vector(w, "dashes-reset-by-unsafe-characters",
               "a terminal-unsafe unit (a control, a lone C1 byte, a "
               "bidirectional control) ends a dash run like any other unit",
               seal({.sender = "----\x01----",
                     .recipient = "--\x9b---",
                     .subject = "---\xe2\x80\xae--",
                     .draw = draw(50)}));
  const Bytes e = seal({});
  const std::string a = armor_text(e);
  const size_t blank = body_start(a) - 1;  // the empty line's LF
  const struct {
    const char *name;
    const char *why;
    std::string text;
    corvane_status expect;
  } kLines[] = {
      {"blank-line-cr-then-tab",
       "a separator line of CR then tab: trailing bytes in any order",
       std::string(a).insert(blank, "\r\t"), CORVANE_OK},
      {"quoted-after-a-tab",
       "'\\t> ' before every line, '\\t>' as the blank line: a tab before '>'",
       decorated(a, "\t> ", "\t>"), CORVANE_OK},
      {"cr-then-quote-is-no-blank-line",
       "a separator line of CR then '>': a CR is no prefix byte",
       std::string(a).insert(blank, "\r>"), CORVANE_ERR_INVALID},
      {"form-feed-is-no-blank-line",
       "a separator line of one form feed: no prefix or trailing byte",
       std::string(a).insert(blank, "\f"), CORVANE_ERR_INVALID},
  };
  for (const auto &c : kLines) {
    dearmor_vector(w, c.name, c.why, c.text, c.expect,
                   c.expect == CORVANE_OK ? &e : nullptr);
  }
}

// The edits start from `a`, the armor of the base envelope: 809 bytes become 1080 characters,
// which is 16 full lines and one of 56. The `body` and `end` indexes are valid for `a` itself; a
// converted or edited text has different offsets, so the cases either edit from the back or search
// again.
void dearmor_vectors(Writer &w) {
  const Bytes e = seal({});
  const std::string a = armor_text(e);
  const size_t body = body_start(a);
  const size_t end = end_marker(a);
  const std::string begin_line = std::string(CORVANE_ARMOR_BEGIN) + "\n";
  const std::string end_line = std::string(CORVANE_ARMOR_END) + "\n";
  const std::string other =
      armor_text(seal({.message = bytes_of("second"), .draw = draw(40)}));
  // For edits that must not matter: the decoded bytes have to equal the base envelope.
  auto ok_same = [&](const char *name, const char *why,
                     const std::string &text) {
    dearmor_vector(w, name, why, text, CORVANE_OK, &e);
  };
  // For texts that are accepted but decode to something else: only success is required, and the
  // digest of what came out is recorded.
  auto ok_other = [&](const char *name, const char *why,
                      const std::string &text) {
    dearmor_vector(w, name, why, text, CORVANE_OK);
  };
  auto refused = [&](const char *name, const char *why,
                     const std::string &text) {
    dearmor_vector(w, name, why, text, CORVANE_ERR_INVALID);
  };

  ok_same("as-written", "the armor of the base envelope", a);
  ok_same("crlf", "CR LF line ends throughout", crlf(a));
  ok_same("crlf-head-lf-body",
          "head lines in CR LF, body in LF: no LF LF before the end marker, "
          "so the CR LF CR LF starts the body",
          crlf(a.substr(0, body)) + a.substr(body));
  ok_same("lf-head-crlf-body", "head lines in LF, body in CR LF",
          a.substr(0, body) + crlf(a.substr(body)));
  ok_same("in-a-mail", "mail text before and after the block",
          "Hi Bob,\n\nthe figures:\n\n-----\n" + a + "\n-- \nAlice\n\n");
  ok_same("begin-marker-mid-line",
          "the begin marker after other text on its line", "Forwarded: " + a);
  // Leaves out the character at end - 1, the LF before the marker, so the marker follows the body
  // on the same line.
  ok_same("end-marker-mid-line",
          "the end marker right after the last body character",
          a.substr(0, end - 1) + a.substr(end));
  ok_same("first-of-two-blocks", "only the first block is read", a + other);
  ok_same("foreign-bytes-in-body",
          "spaces, tabs, dashes, dots and bytes of 128 and more are dropped",
          [&] {
            std::string t = a;
            // The insertions run from the highest index to the lowest, because each one moves
            // everything behind it; in the other order the later positions would be off.
            t.insert(body + 200, " \t-*.\x80\xff\r");
            t.insert(body + 100, "\x01~ ");
            t.insert(body + 3, ">");
            return t.insert(body, "  ");
          }());
  ok_same("rewrapped-76", "the body in lines of 76", [&] {
    // All line ends are removed first, then lines of 76 are cut. The 1080 characters give 14 full
    // lines and one of 16, and substr shortens the last piece by itself.
    const std::string b64 = replace_all(a.substr(body, end - body), "\n", "");
    std::string t = a.substr(0, body);
    for (size_t i = 0; i < b64.size(); i += 76) {
      t += b64.substr(i, 76) + "\n";
    }
    return t + a.substr(end);
  }());
  // Each LF gets blanks on both sides, so the last one also indents the end marker, while the
  // first body line keeps its place at the margin.
  ok_same("indented-body", "body lines indented and with trailing spaces",
          a.substr(0, body) +
              replace_all(a.substr(body, end - body), "\n", "  \n  ") +
              a.substr(end));
  // The kept part starts at body - 1, the LF that forms the blank line, so the invented head lines
  // are still followed by an empty one.
  ok_same(
      "header-lines-ignored",
      "anything between the begin marker and the blank line is skipped",
      begin_line + "Comment: hand-written\nVersion: 9\n" + a.substr(body - 1));
  // The last character before the padding carries bits no byte needs.
  if (e.size() % 3 != 0) {
    // 809 % 3 is 2, so there is one '=' and the character before it carries two unused low bits,
    // both zero as written. Adding 1 sets the lowest. The neighbour in ASCII is also the neighbour
    // in the base64 alphabet here, because no run of letters or digits ends on a value with those
    // bits zero.
    std::string t = a;
    const size_t pad = t.rfind('=', end);
    const size_t at = e.size() % 3 == 2 ? pad - 1 : pad - 2;
    t[at] = static_cast<char>(t[at] + 1);
    ok_same("non-canonical-final-bits",
            "the unused bits of the last character set: ignored", t);
  }
  ok_other("equals-sign-inside", "'=' inside the body reads as six zero bits",
           [&] {
             std::string t = a;
             t[body + 10] = '=';
             return t;
           }());
  ok_other("equals-group-inside", "'====' inside the body: three zero bytes",
           [&] {
             std::string t = a;
             // Position 64 is the end of the first line and a multiple of four, so the groups
             // behind it stay aligned and three zero bytes appear after the first 48.
             return t.insert(body + 64, "====");
           }());
  ok_other("padding-second-to-last-only",
           "'=' third and a letter fourth: one byte of padding",
           begin_line + "\nQU=D\n" + end_line);
  ok_other("lf-blank-line-in-crlf-body",
           "LF LF is looked for first: the body starts inside the CR LF body",
           [&] {
             std::string t = crlf(a);
             // Lines with CR LF are 66 characters apart, so the search starts at the third body
             // line and finds its end. The blank line goes in after it, which drops three lines of
             // 48 bytes: 665 of 809 remain.
             const size_t third =
                 t.find("\r\n", t.find("\r\n\r\n") + 4 + size_t{2} * 66);
             return t.insert(third + 2, "\n\n");
           }());
  ok_other("four-characters-deleted", "one group fewer: a shorter envelope",
           [&] {
             std::string t = a;
             // The second line starts at body + 65, past 64 characters and an LF. Its first four
             // characters are one whole group, so three bytes vanish and the rest stays aligned.
             return t.erase(body + 64 + 1, 4);
           }());
  ok_other("empty-body", "an empty body is zero bytes",
           begin_line + "\n" + end_line);
  ok_other("four-characters-before-end-marker",
           "one group right before the end marker",
           begin_line + "\nQUJD" + end_line);

  // As mail programs and editors pass a block on; the body decodes as ever.
  ok_same("trailing-spaces", "a space at the end of every line, markers too",
          decorated(a, "", "", " "));
  // The blanks are added before the line ends are converted, so they stand in front of the CR and
  // not between CR and LF.
  ok_same("trailing-blanks-crlf",
          "spaces and tabs at the end of every line, CR LF line ends",
          crlf(decorated(a, "", "", " \t ")));
  // Inserting at body - 1 puts the space between the two LFs, so the separator line is no longer
  // empty.
  ok_same("blank-line-holding-a-space", "a separator line of one space",
          std::string(a).insert(body - 1, " "));
  ok_same("blank-line-of-spaces-and-tabs",
          "a separator line of spaces and tabs",
          std::string(a).insert(body - 1, " \t \t"));
  ok_same("indented", "every line indented by four spaces, the blank one too",
          decorated(a, "    ", "    "));
  ok_same("indented-tab-trailing-blanks",
          "every line indented by a tab and ending in spaces",
          decorated(a, "\t", "\t", "  "));
  ok_same("indented-crlf", "indented by two spaces, CR LF line ends",
          crlf(decorated(a, "  ", "  ")));
  ok_same("quoted-reply", "'> ' before every line, the blank one too",
          decorated(a, "> ", "> "));
  // The third argument is used for the empty line only, giving it the bare '>' that some mail
  // programs write.
  ok_same("quoted-bare-blank-line",
          "'> ' before every line, a bare '>' as the blank line",
          decorated(a, "> ", ">"));
  ok_same("quoted-twice", "quoted in a reply to a reply: '> > '",
          decorated(a, "> > ", "> >"));
  ok_same("quoted-without-spaces", "'>>' before every line",
          decorated(a, ">>", ">>"));
  ok_same("quoted-crlf-trailing-space",
          "'> ' before every line, a space after it, CR LF line ends",
          crlf(decorated(a, "> ", ">", " ")));
  ok_same("indented-inside-a-quote", "'>     ' before every line",
          decorated(a, ">     ", ">"));

  refused("empty-text", "no text at all", "");
  refused("end-marker-first", "an end marker before the block", end_line + a);
  // The blank line is erased before the quoting is added; afterwards it would carry a prefix and
  // `body` would no longer point at it.
  refused("quoted-without-blank-line",
          "'> ' before every line and no blank line",
          decorated(std::string(a).erase(body - 1, 1), "> ", "> "));
  refused("quoted-blank-line-holding-text",
          "a quoted blank line holding a dash is no blank line",
          decorated(a, "> ", "> -"));
  refused("blank-line-of-spaces-after-end-marker",
          "a line of spaces after the end marker does not start the body",
          std::string(a).erase(body - 1, 1) + "  \n\n");
  refused("no-begin-marker", "the block without its begin marker",
          a.substr(begin_line.size()));
  // The begin line ends in an LF at size() - 1, so size() - 2 is its last dash.
  refused("begin-marker-missing-last-dash",
          "a begin marker of four closing dashes is no begin marker",
          std::string(a).erase(begin_line.size() - 2, 1));
  refused("no-end-marker", "the block without its end marker",
          a.substr(0, end));
  refused("no-blank-line",
          "no empty line between the readable lines and the body",
          std::string(a).erase(body - 1, 1));
  refused("blank-line-after-end-marker",
          "the blank line must start before the end marker",
          std::string(a).erase(body - 1, 1) + "\n\r\n\r\n");
  // 1079 characters remain, which cannot be divided into groups of four.
  refused("one-character-deleted", "the length is no multiple of 4",
          std::string(a).erase(body + 10, 1));
  refused("three-characters-before-end-marker",
          "every body byte kept, three characters",
          begin_line + "\nQUJ" + end_line);
  refused("middle-line-end-replaced",
          "the second body line's LF replaced by 'A': one character too many",
          [&] {
            std::string t = a;
            // LF lines are 65 characters apart, so two of them less one is the LF that ends the
            // second line. Replacing it makes 1081 body characters.
            t[body + size_t{2} * 65 - 1] = 'A';
            return t;
          }());
  refused("crlf-cr-replaced",
          "the CR of the third body line's CR LF replaced by 'A'", [&] {
            std::string t = crlf(a);
            // The start of the body is searched for again because the conversion moved it. Two
            // lines of 66 and 64 characters further stands the CR of the third line; its LF is
            // still dropped, so one character is too many.
            t[t.find("\r\n\r\n") + 4 + size_t{2} * 66 + 64] = 'A';
            return t;
          }());
  refused("end-marker-missing-last-dash",
          "an end marker of four closing dashes is no end marker",
          std::string(a).erase(end + std::strlen(CORVANE_ARMOR_END) - 1, 1));
  refused("lower-case-markers", "the markers are matched exactly",
          replace_all(replace_all(a, "BEGIN CORVANE", "begin corvane"),
                      "END CORVANE", "end corvane"));
  refused("cr-line-ends", "CR alone ends no line: no empty line is found",
          replace_all(a, "\n", "\r"));
  // The end marker now comes before the blank line, so no body can start inside the block.
  refused("end-marker-in-a-header-line",
          "a hand-written Subject spelling the end marker ends the block "
          "before the empty line",
          begin_line + "Subject: " + end_line + a.substr(body - 1));
  refused("markers-overlapping", "a begin marker running into an end marker",
          "-----BEGIN CORVANE ENVELOPE-----END CORVANE ENVELOPE-----\n\n");
  refused("zero-byte-in-body",
          "the text ends at its first zero byte, before the end marker", [&] {
            std::string t = a;
            t[body + 100] = '\0';
            return t;
          }());
}

void expand_vectors(Writer &w) {
  expand_vector(w, "seal-zero", "a zero seed", false, Bytes(32, 0));
  expand_vector(w, "seal-ff", "a seed of 0xff", false, Bytes(32, 0xff));
  expand_vector(w, "seal-counting", "seed bytes 0 to 31", false,
                pattern(32, 1));
  // The second seed byte is 0x11, so this first byte cancels it and the constant, leaving exactly
  // 191 as the rotation. This is the largest value that needs no wrap for the first byte.
  expand_vector(w, "seal-rotation-191", "rotation byte 191", false,
                with_byte(Bytes(32, 0x11), 0, 0x11 ^ 0x5a ^ 191));
  expand_vector(w, "seal-rotation-192", "rotation byte 192: wraps to 0 mod 192",
                false, with_byte(Bytes(32, 0x11), 0, 0x11 ^ 0x5a ^ 192));
  // The largest rotation a byte can hold; the table is read from 255 - 192 = 63 onwards.
  expand_vector(w, "seal-rotation-255", "rotation byte 255", false,
                with_byte(Bytes(32, 0x11), 0, 0x11 ^ 0x5a ^ 255));
  // The first 32 bytes of draw(0) are the seed of the base envelope, so this vector covers the
  // block that the reference sealing takes over unchecked.
  expand_vector(w, "seal-base-draw", "the seed of the base envelope", false,
                cut(draw(0), 32));
  // The keygen seeds are 64 bytes long, so one seed repeats three times over the 192 output bytes,
  // against six times for the 32-byte seeds above.
  expand_vector(w, "keygen-zero", "a zero secret key", true, Bytes(64, 0));
  expand_vector(w, "keygen-counting", "secret key bytes 0 to 63", true,
                pattern(64, 1));
  expand_vector(w, "keygen-pattern", "a patterned secret key", true,
                pattern(64));
  expand_vector(w, "keygen-rotation-255", "rotation byte 255", true,
                with_byte(Bytes(64, 0xa0), 0, 0xa0 ^ 0x5a ^ 255));
}

void derive_vectors(Writer &w) {
  const Bytes block = pattern(32, 1);
  derive_vector(w, "no-passphrase", "no passphrase", block, std::nullopt);
  derive_vector(w, "empty-passphrase", "an empty passphrase is none", block,
                Bytes{});
  derive_vector(w, "one-byte", "passphrase \"a\"", block, bytes_of("a"));
  derive_vector(w, "text", "a passphrase in words", block, bytes_of(kPass));
  // This and the next two cases bracket the limit of 256: 255 and 256 bytes give different keys,
  // 256 and 300 the same one.
  derive_vector(w, "255-bytes", "255 bytes all count", block, Bytes(255, 'p'));
  derive_vector(w, "256-bytes", "256 bytes all count", block, Bytes(256, 'p'));
  derive_vector(w, "300-bytes", "only the first 256 count: as 256-bytes", block,
                Bytes(300, 'p'));
  // The bytes outside printable ASCII make set_passphrase write this one in hex, and they must
  // reach the hash unchanged.
  derive_vector(w, "high-bytes", "raw bytes, no normalisation", block,
                bytes_of("p\xc3\xa4ss \xff\x01"));
  derive_vector(w, "zero-block", "a zero block, no passphrase", Bytes(32, 0),
                std::nullopt);
}

}  // namespace
}  // namespace corvane::vectors

int main(int argc, char **argv) {
  using namespace corvane::vectors;
  if (argc != 2) {
    std::fprintf(stderr, "usage: generate_vectors DIR\n");
    return 2;
  }
  Writer w(argv[1]);
  open_vectors(w);
  seal_vectors(w);
  armor_vectors(w);
  dearmor_vectors(w);
  line_rule_vectors(w);
  expand_vectors(w);
  derive_vectors(w);
  std::printf("%zu vectors written to %s\n", w.count(), argv[1]);
  return 0;
}
