// SPDX-License-Identifier: Apache-2.0
// The progress line of a long seal or open: bytes read, rate and time left,
// on standard error while it is a terminal.
#include "progress.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "sizes.h"

namespace corvane::cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::atomic<bool> g_quiet{false};

constexpr char kClearLine[] = "\r\033[K";

// Bytes this process has read through read() and pread() from any
// descriptor, as the kernel counts them in /proc/self/io, less what reading
// that file has read (`*own`, added to).
uint64_t bytes_read_by_process(uint64_t *own) {
  const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) {
    return 0;
  }
  // The figure read counts the earlier reads of the file, not this one.
  const uint64_t earlier = *own;
  *own += static_cast<uint64_t>(n);
  text[n] = '\0';
  unsigned long long count = 0;
  if (std::sscanf(text, "rchar: %llu", &count) != 1) {
    return 0;
  }
  return count - std::min<uint64_t>(count, earlier);
}

// Whether `output` is the terminal that standard error is.
bool writes_to_stderr_terminal(const Output &output) {
  struct stat err;
  struct stat out;
  if (fstat(STDERR_FILENO, &err) != 0) {
    return true;
  }
  const OutputTarget target = output.target();
  const int found =
      target.path == nullptr ? fstat(target.fd, &out) : stat(target.path, &out);
  return found == 0 && S_ISCHR(out.st_mode) && out.st_rdev == err.st_rdev;
}

void write_stderr(const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) {
      return;  // a line that cannot be shown is no failure of the work
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void set_quiet() { g_quiet = true; }

Progress::Progress(const Input &input, const Output &output)
    : fd_(input.fd()), total_(input.size()) {
  // Not over a message being typed, nor into output shown on that terminal.
  if (g_quiet || isatty(STDERR_FILENO) == 0 || isatty(fd_) != 0 ||
      writes_to_stderr_terminal(output)) {
    return;
  }
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  start_offset_ = input.is_sized_file() ? at : -1;
  start_read_ = bytes_read_by_process(&own_reads_);
  // Signals go to the thread doing the work, whose handlers undo it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error &) {
    // No thread: the work goes on without its line.
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Progress::~Progress() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

uint64_t Progress::done() {
  // A file read in order: how far its offset has moved. Otherwise (a pipe,
  // a file searched with pread) what the process has read since the start.
  uint64_t count = 0;
  const off_t at = start_offset_ >= 0 ? lseek(fd_, 0, SEEK_CUR) : -1;
  if (at > start_offset_) {
    count = static_cast<uint64_t>(at);
  } else {
    const uint64_t now = bytes_read_by_process(&own_reads_);
    count = now - std::min(now, start_read_);
  }
  return total_ > 0 ? std::min(count, total_) : count;
}

void Progress::run() {
  const steady_clock::time_point start = steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  // Work done within a second shows nothing.
  if (wake_.wait_for(lock, milliseconds(1000), [this] { return stop_; })) {
    return;
  }
  do {
    const std::chrono::duration<double> seconds = steady_clock::now() - start;
    write_stderr(kClearLine + progress_text(done(), total_, seconds.count()));
  } while (!wake_.wait_for(lock, milliseconds(500), [this] { return stop_; }));
  write_stderr(kClearLine);
}

}  // namespace corvane::cli
