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

// The most a passphrase of `len` bytes over its alphabet can be worth:
// `len` times log2 of the sizes of the classes its bytes are drawn from
// (26 lower-case letters, 26 capitals, 10 digits, 100 for a byte of a
// non-ASCII character, 33 for any other byte), as zxcvbn counts a run of
// characters in which it finds no pattern.
double alphabet_bound_bits(const char *text, size_t len);

// Where zxcvbn's patterns take less than this share off the alphabet bound,
// the passphrase is a random string, not a weakened word or phrase: its
// estimate is the bound. A random string finds chance patterns (two
// letters of a word, three keys in a row, a letter read as a digit) that
// each estimator counts its own way and that would otherwise decide, now
// and then, whether one of 16 printable characters is refused; a word,
// walk, date or repeat behind a passphrase takes more than 45% off.
// web/corvane.js rates with the same rule.
constexpr double kRandomShare = 0.55;

// The estimate, in bits (log2 of the guesses an attacker is expected to
// need), of the first `len` bytes of `text` that count (at most
// Passphrase::kCountedLen): zxcvbn's, or the alphabet bound for a random
// string (see kRandomShare); `text` holds no zero byte among them.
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
