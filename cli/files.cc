// SPDX-License-Identifier: Apache-2.0
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "interrupt.h"

namespace corvane::cli {
namespace {

std::string quoted(const std::string &path) { return "'" + path + "'"; }

std::string system_words() { return std::strerror(errno); }

// "'x.crv' could not be read: No such file or directory", from errno.
[[noreturn]] void fail_system(const std::string &name, const char *done) {
  fail(kExitIo, name + " could not be " + done + ": " + system_words());
}

// Whether the device at `path` is a terminal; opening it does not make it
// the controlling terminal.
bool is_terminal(const std::string &path) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool terminal = isatty(fd) != 0;
  close(fd);
  return terminal;
}

FileId id_of(const struct stat &st) {
  FileId id;
  id.regular = S_ISREG(st.st_mode);
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

void write_fully(int fd, const uint8_t *bytes, size_t len,
                 const std::string &name) {
  while (len > 0) {
    const ssize_t n = ::write(fd, bytes, len);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      fail_system(name, "written");
    }
    bytes += n;
    len -= static_cast<size_t>(n);
  }
}

}  // namespace

Input::Input(const std::string &path) {
  if (path == "-") {
    fd_ = 0;
    name_ = "standard input";
  } else {
    name_ = quoted(path);
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      fail_system(name_, "read");
    }
  }
  struct stat st;
  if (fstat(fd_, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      fail_system(name_, "read");
    }
    id_ = id_of(st);
    if (id_.regular && st.st_size > 0) {
      reserve_hint_ = static_cast<uint64_t>(st.st_size);
    }
  }
}

Input::~Input() {
  if (fd_ > 0) {
    close(fd_);
  }
}

void Input::read_all(WipedBuffer &out, uint64_t max_len, int too_large_exit,
                     const std::string &too_large_cause) {
  if (reserve_hint_ > max_len) {
    fail(too_large_exit, too_large_cause);
  }
  out.reserve(static_cast<size_t>(reserve_hint_) + 1);
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      const std::string cause = name_ + " could not be read: " + system_words();
      explicit_bzero(chunk, sizeof chunk);
      fail(kExitIo, cause);
    }
    if (n == 0) {
      break;
    }
    if (out.size() + static_cast<uint64_t>(n) > max_len) {
      explicit_bzero(chunk, sizeof chunk);
      fail(too_large_exit, too_large_cause);
    }
    out.append(chunk, static_cast<size_t>(n));
  }
  explicit_bzero(chunk, sizeof chunk);
}

Output::Output(const std::string &path, Content content, bool secret)
    : path_(path == "-" ? "" : path), content_(content), secret_(secret) {}

Output::~Output() {
  if (fd_ >= 0) {
    close(fd_);
  }
  if (!temp_path_.empty() && !committed_) {
    unlink(temp_path_.c_str());
    set_interrupt_temp_file(nullptr);
  }
}

void Output::check(const Input &input, const char *hint) const {
  struct stat st;
  bool exists = false;
  if (path_.empty()) {
    if (content_ == Content::kBinary && isatty(1)) {
      fail(kExitUsage,
           std::string("refusing to write binary output to a terminal; ") +
               hint);
    }
    exists = fstat(1, &st) == 0;
  } else {
    exists = stat(path_.c_str(), &st) == 0;
    if (exists && S_ISCHR(st.st_mode) && content_ == Content::kBinary &&
        is_terminal(path_)) {
      fail(kExitUsage, "refusing to write binary output to the terminal " +
                           quoted(path_) + "; " + hint);
    }
  }
  if (exists) {
    const FileId out = id_of(st);
    const FileId &in = input.id();
    if (out.regular && in.regular && out.dev == in.dev && out.ino == in.ino) {
      fail(kExitUsage, "the output " +
                           (path_.empty() ? std::string("(standard output)")
                                          : quoted(path_)) +
                           " is the same file as the input " + input.name() +
                           "; write the result to another file");
    }
  }
}

void Output::write(const void *bytes, size_t len) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  if (path_.empty()) {
    write_fully(1, p, len, "standard output");
    return;
  }
  if (fd_ < 0) {
    open_target();
  }
  write_fully(fd_, p, len, quoted(path_));
}

void Output::open_target() {
  // A device or a fifo (or a link to one) is written through: replacing it
  // with a regular file would destroy it.
  struct stat st;
  if (stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      fail_system(quoted(path_), "written");
    }
    return;
  }
  // A link to a regular file stays a link: its target is what is replaced.
  target_ = path_;
  if (lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char *real = realpath(path_.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  // The temporary file lies in the target's directory, so the final
  // rename stays on one file system and is atomic.
  const size_t slash = target_.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string base =
      slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string temp = dir + "." + base + ".corvane-XXXXXX";
  fd_ = mkstemp(temp.data());
  if (fd_ < 0) {
    fail_system(quoted(path_), "created");
  }
  temp_path_ = temp;
  set_interrupt_temp_file(temp_path_.c_str());
  mode_t mode = 0600;
  if (!secret_) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd_, mode) != 0) {
    fail_system(quoted(path_), "created");
  }
}

void Output::commit() {
  if (path_.empty()) {
    committed_ = true;
    return;
  }
  if (fd_ < 0) {
    write(nullptr, 0);  // an empty output is still a file
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    fail_system(quoted(path_), "written");
  }
  if (!temp_path_.empty() && rename(temp_path_.c_str(), target_.c_str()) != 0) {
    fail_system(quoted(path_), "written");
  }
  committed_ = true;
  set_interrupt_temp_file(nullptr);
}

}  // namespace corvane::cli
