// SPDX-License-Identifier: Apache-2.0
// How hard a passphrase is to guess, estimated with zxcvbn, and what sealing
// does with the answer: refuse, warn or accept.
#ifndef CORVANE_CLI_STRENGTH_H_
#define CORVANE_CLI_STRENGTH_H_

#include <cstddef>
#include <string>

#include "passphrase.h"

namespace corvane::cli {

// An envelope's key is one SHA-256 of the passphrase and public bytes, so
// an offline guess costs one hash: about 2x10^10 (2^34) a second on one
// current graphics card, 2^59 a year. Below kRefuseBits (2^79 guesses on
// average, some 950,000 years of one card) sealing refuses; below
// kComfortBits it warns. corvane(1) gives the reasoning.
constexpr double kRefuseBits = 80;
constexpr double kComfortBits = 100;

// zxcvbn's estimate, in bits (log2 of the guesses it expects an attacker
// to need), of the first `len` bytes of `text` that count (at most
// Passphrase::kCountedLen); `text` holds no zero byte among them.
double estimate_bits(const char *text, size_t len);

// What sealing prints about its passphrase once the envelope is about to
// be written: a failed seal prints its one failure line and nothing else.
class SealingWarnings {
 public:
  void print() const;

 private:
  friend SealingWarnings check_sealing_passphrase(const PassphraseChoice &,
                                                  const Passphrase &, bool);
  std::string text_;
};

// Refuses an empty passphrase and, unless `allow_weak`, one rated below
// kRefuseBits; returns the warnings for the rest (no passphrase at all, a
// weak one allowed, one below kComfortBits, one longer than what counts).
SealingWarnings check_sealing_passphrase(const PassphraseChoice &choice,
                                         const Passphrase &passphrase,
                                         bool allow_weak);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_STRENGTH_H_
