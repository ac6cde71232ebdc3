// SPDX-License-Identifier: Apache-2.0
// Runs the library over every committed test vector: open, dearmor and
// armor through the exported functions, seal, expand and derive through the
// internal ones, and fails on any difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/envelope_record.h"
#include "core/key_derivation.h"
#include "core/open.h"
#include "core/radix3.h"
#include "core/seal.h"
#include "corvane.h"
#include "vector_file.h"

namespace corvane::vectors {
namespace {

// The file name travels with the parsed vector because it fixes the run order and labels each
// failure.
struct NamedVector {
  std::string name;
  Vector vector;
};

// Looks only at the top level of the directory. A vector whose head does not parse records a
// failure and is left out, so the remaining ones still run.
std::vector<NamedVector> load_all() {
  std::vector<NamedVector> all;
  for (const auto &entry :
       std::filesystem::directory_iterator(CORVANE_VECTORS_DIR)) {
    const std::string file = entry.path().filename().string();
    if (!file.ends_with(kSuffix)) {
      continue;
    }
    // Binary mode keeps the bytes as they are on disk. Bodies are compared or opened byte for
    // byte, so a translated line ending would change the result.
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes(std::istreambuf_iterator<char>(in), {});
    std::optional<Vector> v = parse(bytes);
    EXPECT_TRUE(v.has_value()) << file << ": malformed head";
    if (v) {
      all.push_back({file, std::move(*v)});
    }
  }
  // Directory iteration has no specified order; sorting by name makes every run report in the same
  // one.
  std::sort(all.begin(), all.end(),
            [](const auto &a, const auto &b) { return a.name < b.name; });
  return all;
}

// The first call reads the directory and later calls share that list, so load failures are
// recorded in whichever test calls first.
const std::vector<NamedVector> &vectors() {
  static const std::vector<NamedVector> all = load_all();
  return all;
}

// A file without a kind: line is an open vector. An empty kind: line is not the same thing: it
// gives "", which the test rejects as unknown.
std::string kind_of(const Vector &v) {
  const std::string *k = v.get("kind");
  return k != nullptr ? *k : "open";
}

// A required field; records a failure and gives "" when it is missing.
std::string need(const Vector &v, const char *key) {
  const std::string *value = v.get(key);
  EXPECT_NE(value, nullptr) << "no " << key << ":";
  return value != nullptr ? *value : std::string();
}

// Failures are recorded, not thrown, and the caller carries on with an empty result. A caller that
// hands the bytes on without a length must therefore check the size first.
Bytes need_hex(const Vector &v, const char *key) {
  const std::optional<Bytes> b = unhex(need(v, key));
  EXPECT_TRUE(b.has_value()) << key << ": is not hex";
  return b.value_or(Bytes{});
}

uint64_t need_number(const Vector &v, const char *key) {
  return std::strtoull(need(v, key).c_str(), nullptr, 10);
}

// passphrase: or passphrase-hex:, absent meaning none. The library takes a
// C string, so a passphrase cannot hold a zero byte.
std::optional<std::string> passphrase_of(const Vector &v) {
  // An empty passphrase: line yields an empty string, which callers pass as a pointer to "", while
  // an absent one becomes a null pointer. If both fields are present, this one wins.
  if (const std::string *p = v.get("passphrase")) {
    return *p;
  }
  if (v.get("passphrase-hex") != nullptr) {
    const Bytes b = need_hex(v, "passphrase-hex");
    EXPECT_EQ(std::find(b.begin(), b.end(), 0), b.end());
    return std::string(b.begin(), b.end());
  }
  return std::nullopt;
}

corvane_status expected_status(const Vector &v) {
  static const std::map<std::string, corvane_status> kWords = {
      {"success", CORVANE_OK},
      {"invalid", CORVANE_ERR_INVALID},
      {"crypto", CORVANE_ERR_CRYPTO},
      {"expired", CORVANE_ERR_EXPIRED},
  };
  const auto it = kWords.find(need(v, "expect"));
  EXPECT_NE(it, kWords.end()) << "unknown expect: " << need(v, "expect");
  // EXPECT_NE does not stop the function, so the end iterator must not be dereferenced here.
  return it != kWords.end() ? it->second : 1;
}

// The body as a C string: the text ends at its first zero byte.
std::string text_of(const Bytes &body) {
  const std::string all(body.begin(), body.end());
  // Without a zero byte, find gives npos and substr keeps the whole text.
  return all.substr(0, all.find('\0'));
}

// Opens at `now` through the internal opener, and through the exported one
// whenever the real clock gives the same answer (always, unless `now` and
// the clock lie on different sides of a non-zero expires_at).
void check_open(const Vector &v) {
  Bytes envelope = v.body;
  const std::string *armored = v.get("armored");
  const corvane_status want = expected_status(v);
  if (armored != nullptr) {
    // The field is either absent or exactly "yes". A failed ASSERT leaves only this function, so
    // the loop goes on to the next vector.
    ASSERT_EQ(*armored, "yes");
    const Dearmored d = dearmor(text_of(v.body));
    // Dearmoring may be the step that is meant to fail. Its status is then the vector's result,
    // and there is no envelope to open.
    if (d.status != CORVANE_OK) {
      EXPECT_EQ(d.status, want) << "dearmoring the body";
      return;
    }
    envelope = d.envelope;
  }
  // A pointer even to no bytes: a 0-byte envelope is too short, not null.
  static const uint8_t kNone = 0;
  const uint8_t *bytes = envelope.empty() ? &kNone : envelope.data();
  const std::optional<std::string> pass = passphrase_of(v);
  const uint64_t now = need_number(v, "now");
  uint8_t *out = nullptr;
  uint64_t out_len = 0;
  const corvane_status got =
      open_envelope_at(bytes, envelope.size(), pass ? pass->c_str() : nullptr,
                       now, nullptr, &out, &out_len);
  ASSERT_EQ(got, want);
  if (got == CORVANE_OK) {
    EXPECT_EQ(sha256_hex(out, out_len), need(v, "message-sha256"));
    std::free(out);
  } else {
    // A vector that expects an error must not carry a message digest, as nothing would ever
    // compare it.
    EXPECT_EQ(v.get("message-sha256"), nullptr);
  }

  // An envelope shorter than the header has no expiry to load. Using 0 sends it through the
  // exported function too, whatever the clock says.
  const uint64_t expires_at =
      envelope.size() >= kHeaderSize
          ? load_le64(envelope.data() + kExpiresAtOffset)
          : 0;
  const auto real_now = static_cast<uint64_t>(std::time(nullptr));
  // The exported function takes no time argument. With expires_at 1000, now 900 and a clock at
  // 2000, the comparisons give false and true, so the call is skipped. A time equal to expires_at
  // counts as not yet past.
  if (expires_at == 0 || (now > expires_at) == (real_now > expires_at)) {
    // The earlier buffer has been freed, so the pointer is cleared. If the call fails without
    // setting it, the free below gets null and does nothing.
    out = nullptr;
    EXPECT_EQ(corvane_open_envelope(bytes, envelope.size(),
                                    pass ? pass->c_str() : nullptr, nullptr,
                                    &out, &out_len),
              want)
        << "through corvane_open_envelope";
    std::free(out);
  }
}

// The random bytes and the creation time both come from the vector, which makes sealing repeatable
// and lets the whole envelope be compared with the body.
void check_seal(const Vector &v) {
  const Bytes sender = need_hex(v, "sender-hex");
  const Bytes recipient = need_hex(v, "recipient-hex");
  const Bytes subject = need_hex(v, "subject-hex");
  const Bytes message = need_hex(v, "message-hex");
  const Bytes random = need_hex(v, "random-hex");
  ASSERT_EQ(random.size(), kSealDrawSize);
  // These strings supply the terminating zero that the raw bytes lack, and they stay in scope past
  // the call that uses their pointers.
  const std::string s(sender.begin(), sender.end());
  const std::string r(recipient.begin(), recipient.end());
  const std::string u(subject.begin(), subject.end());
  const std::optional<std::string> pass = passphrase_of(v);
  // data() of an empty vector may be null, so an empty message gets a real address with length 0.
  static const uint8_t kEmpty = 0;
  const SealRequest request{
      {s.c_str(), r.c_str(), u.c_str(), pass ? pass->c_str() : nullptr,
       static_cast<uint32_t>(need_number(v, "expiry-hours")),
       static_cast<int32_t>(std::stoll(need(v, "user-flag")))},
      message.empty() ? &kEmpty : message.data(),
      message.size()};
  uint8_t *out = nullptr;
  uint64_t out_len = 0;
  ASSERT_EQ(seal_envelope_with(request, SealDraw(random.data(), kSealDrawSize),
                               need_number(v, "created"), &out, &out_len),
            CORVANE_OK);
  const Bytes envelope(out, out + out_len);
  std::free(out);
  // Comparing as hex makes a mismatch readable in the test output.
  EXPECT_EQ(hex(envelope), hex(v.body));
}

// The text must match the body exactly, including any line breaks and trailing newline.
void check_armor(const Vector &v) {
  const Bytes envelope = need_hex(v, "envelope-hex");
  char *out = nullptr;
  ASSERT_EQ(corvane_armor(envelope.data(), envelope.size(), &out), CORVANE_OK);
  const std::string text(out);
  std::free(out);
  EXPECT_EQ(text, std::string(v.body.begin(), v.body.end()));
}

void check_dearmor(const Vector &v) {
  const Dearmored d = dearmor(text_of(v.body));
  // Stops on a mismatch, so the digest is read only when success was both expected and returned.
  ASSERT_EQ(d.status, expected_status(v));
  if (d.status == CORVANE_OK) {
    EXPECT_EQ(sha256_hex(d.envelope), need(v, "envelope-sha256"));
  }
}

void check_expand(const Vector &v) {
  const std::string table = need(v, "table");
  ASSERT_TRUE(table == "seal" || table == "keygen") << table;
  const Bytes seed = need_hex(v, "seed-hex");
  // The table name decides the seed length as well as the table, so a seed of the other kind's
  // length is refused before expansion.
  ASSERT_EQ(seed.size(),
            table == "seal" ? kSealSeedSize : size_t{CORVANE_SECRET_KEY_SIZE});
  // The expander is given no output length, so the buffer must have its full size beforehand.
  Bytes out(kExpansionSize);
  radix3_expand(seed.data(), seed.size(),
                table == "seal" ? kSealTable : kKeygenTable, out.data());
  EXPECT_EQ(hex(out), hex(v.body));
}

void check_derive(const Vector &v) {
  const Bytes block = need_hex(v, "block-hex");
  // derive_key receives a bare pointer, so this check is what guarantees the block has the
  // expected length.
  ASSERT_EQ(block.size(), kKeyBlockPrefix);
  const std::optional<std::string> pass = passphrase_of(v);
  Bytes key(kKeySize);
  ASSERT_TRUE(
      derive_key(block.data(), pass ? pass->c_str() : nullptr, key.data()));
  EXPECT_EQ(hex(key), hex(v.body));
}

TEST(Vectors, TheLibraryPassesEveryVector) {
  std::map<std::string, int> per_kind;
  for (const NamedVector &nv : vectors()) {
    // Adds the file name to every failure raised in this pass, including those inside the check
    // functions.
    SCOPED_TRACE(nv.name);
    const std::string kind = kind_of(nv.vector);
    ++per_kind[kind];
    if (kind == "open") {
      check_open(nv.vector);
    } else if (kind == "seal") {
      check_seal(nv.vector);
    } else if (kind == "armor") {
      check_armor(nv.vector);
    } else if (kind == "dearmor") {
      check_dearmor(nv.vector);
    } else if (kind == "expand") {
      check_expand(nv.vector);
    } else if (kind == "derive") {
      check_derive(nv.vector);
    } else {
      ADD_FAILURE() << "unknown kind " << kind;
    }
  }
  // An empty or half-copied directory must not pass.
  for (const char *kind :
       {"open", "seal", "armor", "dearmor", "expand", "derive"}) {
    // Indexing the map creates a zero count for a kind that never appeared, so a missing kind
    // fails here.
    EXPECT_GT(per_kind[kind], 0) << "no " << kind << " vectors";
  }
}

}  // namespace
}  // namespace corvane::vectors
