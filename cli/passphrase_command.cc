// SPDX-License-Identifier: Apache-2.0
// corvane passphrase: a new random passphrase, easy to type and to read
// aloud, strong enough that guessing it is out of reach.
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "args.h"
#include "buffers.h"
#include "command_support.h"
#include "commands.h"
#include "failure.h"
#include "files.h"
#include "strength.h"

namespace corvane::cli {
namespace {

constexpr char kPassphraseHelp[] =
    R"(Usage: corvane passphrase [--words N] [-o FILE [--force]]

Prints a new random passphrase: N words (default 8) of five letters,
consonant-vowel-consonant-vowel-consonant, joined by hyphens, such as

  gijof-silos-derit-taval-letit-fitoz-besom-dikat

Each letter is drawn by itself from getrandom(2): consonants from
bdfghjklmnprstvz (16), vowels from aeiou (5). That is 16.6 bits a word,
133 bits for 8 words. The words come from no list; each is said as it is
spelled. A draw that sealing would warn about is drawn again.

  --words N   the number of words, 8 (133 bits) to 42 (699 bits)
  -o FILE     write the passphrase to FILE, created with mode 0600; an
              existing FILE is refused
  --force     replace an existing FILE (only on success)
  -h, --help  show this help

Exit status: see 'corvane --help'.
)";

constexpr char kConsonants[] = "bdfghjklmnprstvz";
constexpr char kVowels[] = "aeiou";
constexpr int kFewestWords = 8;  // 8 x 16.6 bits: the first count past 128
constexpr int kMostWords = 42;   // 42 x 6 - 1 bytes: all of them count
constexpr int kMostDraws = 16;

// Random bytes from getrandom(2), a pool at a time, wiped when done.
class RandomBytes {
 public:
  RandomBytes() = default;
  RandomBytes(const RandomBytes &) = delete;
  RandomBytes &operator=(const RandomBytes &) = delete;
  ~RandomBytes() { explicit_bzero(pool_, sizeof pool_); }

  uint8_t next() {
    if (used_ == sizeof pool_) {
      refill();
    }
    return pool_[used_++];
  }

  // A uniform letter of `letters`: bytes at or past the largest multiple
  // of its length are dropped, so that no letter is likelier than another.
  char letter(const char *letters, size_t count) {
    const size_t limit = 256 - 256 % count;
    for (;;) {
      const size_t b = next();
      if (b < limit) {
        return letters[b % count];
      }
    }
  }

 private:
  void refill() {
    size_t filled = 0;
    while (filled < sizeof pool_) {
      const ssize_t n = getrandom(pool_ + filled, sizeof pool_ - filled, 0);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        fail(kExitKeygen,
             std::string("the random source failed: ") + std::strerror(errno));
      }
      filled += static_cast<size_t>(n);
    }
    used_ = 0;
  }

  uint8_t pool_[64] = {};
  size_t used_ = sizeof pool_;
};

// One draw of `words` words, joined by hyphens.
void draw(RandomBytes &random, int words, WipedBuffer &out) {
  for (int w = 0; w < words; ++w) {
    char word[6] = {'-'};
    for (int i = 0; i < 5; ++i) {
      word[i + 1] = i % 2 == 0 ? random.letter(kConsonants, 16)
                               : random.letter(kVowels, 5);
    }
    out.append(w == 0 ? word + 1 : word, w == 0 ? 5 : 6);
    explicit_bzero(word, sizeof word);
  }
}

}  // namespace

int run_passphrase(CommandArgs argv) {
  const Args args(argv, {{"help", 'h', false},
                         {"output", 'o', true},
                         {"force", 0, false},
                         {"words", 0, true}});
  if (help_asked(args, kPassphraseHelp)) {
    return kExitOk;
  }
  refuse_arguments(args);
  int words = kFewestWords;
  if (const std::string *n = args.value("words")) {
    words =
        static_cast<int>(parse_number(*n, "--words", kFewestWords, kMostWords));
  }
  const std::string path = output_path(args);
  const Existing existing = refuse_replacing(args, path);
  Output output(path, Content::kText, OutputMode::kPrivate, existing);
  RandomBytes random;
  // The estimator rates these far above the warning level (no draw in
  // 100,000 came within 60 bits of it), but it knows words and names, and
  // a rare draw of several could fall short: drawing again keeps the
  // promise that what this prints seals without a warning, at a cost in
  // entropy too small to measure.
  for (int attempt = 0; attempt < kMostDraws; ++attempt) {
    WipedBuffer text;
    draw(random, words, text);
    if (estimate_bits(reinterpret_cast<const char *>(text.data()),
                      text.size()) < kComfortBits) {
      continue;
    }
    text.append("\n", 1);
    output.write(text.data(), text.size());
    output.commit();
    return kExitOk;
  }
  fail(kExitKeygen, "no draw passed the strength check");
}

}  // namespace corvane::cli
