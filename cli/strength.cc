// SPDX-License-Identifier: Apache-2.0
// The passphrase strength check: zxcvbn's estimate, with random strings
// rated by their alphabet, against the two limits.
#include "strength.h"

#include <zxcvbn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "failure.h"

namespace corvane::cli {
namespace {

// Whole bits, rounded down, so that "rated 79 bits, 80 needed" never reads
// as "rated 80 bits, 80 needed".
std::string bits_text(double bits) {
  return std::to_string(static_cast<long>(std::floor(bits))) + " bits";
}

}  // namespace

double alphabet_bound_bits(const char *text, size_t len) {
  bool lower = false;
  bool upper = false;
  bool digit = false;
  bool high = false;
  bool other = false;
  for (size_t i = 0; i < len; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') {
      lower = true;
    } else if (c >= 'A' && c <= 'Z') {
      upper = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c >= 0x80) {
      high = true;
    } else {
      other = true;
    }
  }
  const int alphabet = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) +
                       (high ? 100 : 0) + (other ? 33 : 0);
  return len == 0 ? 0 : static_cast<double>(len) * std::log2(alphabet);
}

double estimate_bits(const char *text, size_t len) {
  // Only the first kCountedLen bytes reach the key; the estimator gets them
  // as a string of their own, wiped afterwards.
  char counted[Passphrase::kCountedLen + 1] = {};
  len = std::min(len, Passphrase::kCountedLen);
  if (len > 0) {
    std::memcpy(counted, text, len);
  }
  const double bits = ZxcvbnMatch(counted, nullptr, nullptr);
  const double bound = alphabet_bound_bits(counted, len);
  explicit_bzero(counted, sizeof counted);
  return bits >= kRandomShare * bound ? bound : bits;
}

// fputs adds no newline, so each warning carries its own; with no warnings this prints nothing.
void SealingWarnings::print() const { std::fputs(text_.c_str(), stderr); }

SealingWarnings check_sealing_passphrase(const PassphraseChoice &choice,
                                         const Passphrase &passphrase,
                                         bool allow_weak) {
  SealingWarnings warnings;
  // Decided by the source, before the size is looked at, so that sealing without a passphrase on
  // purpose is not refused as an empty one.
  if (choice.source == PassphraseSource::kNone) {
    warnings.text_ =
        "corvane: warning: sealing without a passphrase: anyone holding the "
        "envelope can open it\n";
    return warnings;
  }
  // `allow_weak` does not lift this refusal.
  if (passphrase.size() == 0) {
    fail(kExitUsage,
         "the passphrase is empty; use --no-passphrase to seal without one");
  }
  const double bits = estimate_bits(passphrase.c_str(), passphrase.size());
  const std::string rating =
      "rated " + bits_text(bits) + ", " + bits_text(kRefuseBits) + " needed";
  // Compared unrounded: 79.9 is refused, or with `allow_weak` falls through to the first warning
  // below; exactly 80 passes, and gets the second warning because it is under 100.
  if (bits < kRefuseBits && !allow_weak) {
    fail(kExitUsage,
         "the passphrase is too easy to guess (" + rating +
             "): an envelope hashes it only once, so guesses are cheap; run "
             "'corvane passphrase' for a strong one, or give --allow-weak to "
             "seal anyway");
  }
  if (bits < kRefuseBits) {
    warnings.text_ +=
        "corvane: warning: sealing with a passphrase that is "
        "easy to guess (" +
        rating + "); 'corvane passphrase' makes a strong one\n";
  } else if (bits < kComfortBits) {
    warnings.text_ += "corvane: warning: the passphrase is rated " +
                      bits_text(bits) + ", short of the " +
                      bits_text(kComfortBits) +
                      " that leave a margin against faster guessing; "
                      "'corvane passphrase' makes a strong one\n";
  }
  // Independent of the rating, so this line can follow either warning above; a passphrase of
  // exactly kCountedLen bytes does not get it.
  if (passphrase.size() > Passphrase::kCountedLen) {
    warnings.text_ += "corvane: warning: only the first " +
                      std::to_string(Passphrase::kCountedLen) +
                      " bytes of the passphrase count\n";
  }
  return warnings;
}

}  // namespace corvane::cli
