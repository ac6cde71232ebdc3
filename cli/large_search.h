// SPDX-License-Identifier: Apache-2.0
// The envelopes of an input too large to hold -- a text, a mail or a
// mailbox where it lies -- in the order, with the locations and the words
// the search of an input held whole gives, in bounded memory.
#ifndef CORVANE_CLI_LARGE_SEARCH_H_
#define CORVANE_CLI_LARGE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane.h"
#include "files.h"
#include "large_input.h"
#include "mail.h"
#include "mail_stream.h"
#include "text_scan.h"

namespace corvane::cli {

// One envelope found, read through: its bytes lie in `fd` (the input, a
// spool of it, or a mail part's own spool) -- [0, size) for a binary one,
// the body of `block` for an armored one.
struct LargeEnvelope {
  corvane_envelope_header header;
  uint64_t present = 0;  // the message bytes it holds
  Location where;
  bool armored = false;
  int fd = -1;
  bool private_fd = false;  // no one but this process writes `fd`
  uint64_t size = 0;
  TextBlock block;
};

class LargeSearch {
 public:
  // The input `in`, of the shape mail_shape_of_file gives it (not binary).
  LargeSearch(const SearchedInput &in, InputSearch::Shape shape,
              const Input &input);
  LargeSearch(const LargeSearch &) = delete;
  LargeSearch &operator=(const LargeSearch &) = delete;
  ~LargeSearch();

  // Calls `visit` with each envelope in turn, each once per message, until
  // it returns false; that envelope's bytes then stay where they lie for as
  // long as this lives. Returns how many were visited.
  size_t run(const std::function<bool(const LargeEnvelope &)> &visit);

  // Finds the `n`-th envelope (from 1) into `out`, its bytes kept; returns
  // how many were found up to it (fewer than `n` when there are no more).
  size_t pick(size_t n, LargeEnvelope &out);
  // Whether envelopes are shown with where they were found.
  [[nodiscard]] bool located(size_t count) const;
  // Ends the command for an input in which run() found none.
  [[noreturn]] void fail_none();
  // For dearmor, after run() found none: the first armored block of the
  // input read as a text, when it decodes (to whatever it holds).
  bool first_decoded_block(TextBlock &out);
  // For dearmor, when no block decodes: ends the command in its words.
  [[noreturn]] void fail_unreadable();
  [[nodiscard]] const SearchedInput &input() const { return in_; }

 private:
  struct Stop {};
  bool scan_text(TextScan &scan, int fd, bool private_fd,
                 const std::function<bool(const LargeEnvelope &)> &visit);
  void visit_part(MailPartFile &part,
                  const std::function<bool(const LargeEnvelope &)> &visit);
  void take_damage(const TextScan &scan);
  [[noreturn]] void fail_nothing_in_mail() const;
  TextScan &whole_text();

  const SearchedInput &in_;
  InputSearch::Shape shape_;
  const Input &input_;
  MailWalk walk_;
  size_t visited_ = 0;
  size_t message_ = static_cast<size_t>(-1);
  Digests seen_;
  bool damage_noted_ = false;
  std::string damaged_;
  std::vector<int> kept_fds_;
  std::unique_ptr<TextScan> whole_;
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_LARGE_SEARCH_H_
