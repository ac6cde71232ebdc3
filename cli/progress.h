// SPDX-License-Identifier: Apache-2.0
// The progress line of a long seal or open: bytes read, rate and time left,
// on standard error while it is a terminal.
#ifndef CORVANE_CLI_PROGRESS_H_
#define CORVANE_CLI_PROGRESS_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "files.h"

namespace corvane::cli {

// `corvane --quiet`: no progress line.
void set_quiet();

// While it lives, and once the work has taken a second, a line on standard
// error, redrawn twice a second, says how far `input` has been read. None
// with --quiet, when standard error is no terminal, or when `input` or
// `output` is a terminal. The line is cleared when it ends, so what follows (a
// warning, a failure) starts a line of its own. The prompt for a
// passphrase comes before it: the hooks are placed after it.
class Progress {
 public:
  Progress(const Input &input, const Output &output);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

 private:
  void run();
  [[nodiscard]] uint64_t done();

  int fd_;
  uint64_t total_;
  int64_t start_offset_ = -1;  // -1: the input cannot seek
  uint64_t start_read_ = 0;
  uint64_t own_reads_ = 0;  // of /proc/self/io, left out of the count
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_PROGRESS_H_
