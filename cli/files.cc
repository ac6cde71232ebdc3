// SPDX-License-Identifier: Apache-2.0
// The tool's inputs and outputs: whole reads, and outputs published whole.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failure.h"
#include "interrupt.h"

namespace corvane::cli {
namespace {

// Opens and reads a command's input, and drives the output component, turning each failure met
// here into a thrown Failure with its words and exit code. Input records the identity and size of
// its file at construction, so Output::check and check_not can compare files before anything is
// written. Output opens its target on the first write or commit, or leaves that to an engine that
// took file(). After a failed step, fail_if_failed turns the step the component recorded into
// words.
std::string quoted(const std::string &path) { return "'" + path + "'"; }

std::string system_words() { return std::strerror(errno); }

// "'x.crv' could not be read: No such file or directory", from errno.
[[noreturn]] void fail_system(const std::string &name, const char *done) {
  // Takes its cause from errno, so no call that may change errno can come between the failure and
  // this one.
  fail(kExitIo, name + " could not be " + done + ": " + system_words());
}

// Whether the device at `path` (not behind a link, which the output
// replaces) is a terminal; opening it does not make it the controlling
// terminal.
bool is_terminal(const std::string &path) {
  const int fd = open(
      path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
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

}  // namespace

Input::Input(const std::string &path) : path_(path) {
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
  // When fstat fails, id_ stays non-regular and both sizes stay 0: the input then matches no
  // output file and is read without a size hint.
  if (fstat(fd_, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      // Opening a directory for reading succeeds, and only a read would fail. Setting errno by
      // hand gives the usual system words now, before any output is touched.
      errno = EISDIR;
      fail_system(name_, "read");
    }
    id_ = id_of(st);
    if (id_.regular && st.st_size > 0) {
      reserve_hint_ = static_cast<uint64_t>(st.st_size);
      // Standard input is left out, since its position belongs to whoever opened it and may not be
      // at the start. The second seek brings the position back to 0 for read_all.
      if (fd_ != 0 && lseek(fd_, 0, SEEK_END) == st.st_size &&
          lseek(fd_, 0, SEEK_SET) == 0) {
        sized_len_ = reserve_hint_;
      }
    }
  }
}

Input::~Input() {
  // Descriptor 0 is standard input, which this object did not open, so it stays open.
  if (fd_ > 0) {
    close(fd_);
  }
}

size_t Input::read_start(void *bytes, size_t len) {
  auto *p = static_cast<uint8_t *>(bytes);
  size_t done = 0;
  while (done < len) {
    // pread may return less than asked, so each turn asks for the rest at its own offset: of 760
    // bytes, a first read of 500 leaves 260 to read at offset 500.
    const ssize_t n =
        pread(fd_, p + done, len - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      fail_system(name_, "read");
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

void Input::read_all(WipedBuffer &out, uint64_t max_len, int too_large_exit,
                     const std::string &too_large_cause) {
  // A regular file already known to be too large is refused before any memory is reserved for it.
  // Pipes have a hint of 0 and are caught by the check in the loop.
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
      // The words are built first, while errno is still that of the read. The wipe must come
      // before fail, which throws and would leave the input's bytes on the stack.
      const std::string cause = name_ + " could not be read: " + system_words();
      explicit_bzero(chunk, sizeof chunk);
      fail(kExitIo, cause);
    }
    if (n == 0) {
      break;
    }
    // Checked before the append, so `out` never holds more than max_len: with a limit of 100 and
    // 90 bytes held, a read of 20 fails and adds nothing. This also catches a file that grew after
    // its size was taken.
    if (out.size() + static_cast<uint64_t>(n) > max_len) {
      explicit_bzero(chunk, sizeof chunk);
      fail(too_large_exit, too_large_cause);
    }
    out.append(chunk, static_cast<size_t>(n));
  }
  explicit_bzero(chunk, sizeof chunk);
}

void Input::fail_read(int error) const {
  fail(kExitIo, name_ + " could not be read: " + std::strerror(error));
}

void fail_engine_io(const Spool &spool, const Output &output,
                    const Input &input, int read_error) {
  if (spool.failed()) {
    fail_spool(spool);
  }
  output.fail_if_failed();
  // No read failed: a private copy of the input read back otherwise.
  input.fail_read(read_error != 0 ? read_error : EBADMSG);
}

void fail_spool(const Spool &spool) {
  if (spool.error() == EBADMSG) {
    fail(kExitIo, std::string("the ciphertext spooled in $TMPDIR ('") +
                      spool.dir() +
                      "') read back changed; set TMPDIR to a directory on "
                      "storage no one else can change");
  }
  fail(kExitIo,
       std::string("the ciphertext could not be spooled in $TMPDIR ('") +
           spool.dir() + "'): " + std::strerror(spool.error()) +
           "; set TMPDIR to a writable directory with room");
}

// An empty path_ stands for standard output in the whole class. The component is handed
// set_interrupt_temp_file so that a signal can remove its temporary name.
Output::Output(const std::string &path, Content content, OutputMode mode,
               Existing existing)
    : path_(path == "-" ? "" : path),
      content_(content),
      file_(mode, set_interrupt_temp_file, existing) {}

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
    struct stat named;
    if (lstat(path_.c_str(), &named) == 0 && S_ISCHR(named.st_mode) &&
        content_ == Content::kBinary && is_terminal(path_)) {
      fail(kExitUsage, "refusing to write binary output to the terminal " +
                           quoted(path_) + "; " + hint);
    }
  }
  if (exists) {
    refuse_same(id_of(st), input.id(), "the input " + input.name());
  }
}

void Output::check_not(const std::string &path, const std::string &what) const {
  struct stat st;
  struct stat other;
  // If either file cannot be looked at, there is nothing to compare and the check passes without a
  // word.
  if (path.empty() || stat(path.c_str(), &other) != 0 ||
      (path_.empty() ? fstat(1, &st) : stat(path_.c_str(), &st)) != 0) {
    return;
  }
  refuse_same(id_of(st), id_of(other), what + " " + quoted(path));
}

void Output::refuse_same(const FileId &out, const FileId &other,
                         const std::string &other_name) const {
  // Device and inode together identify a file, so another path, a symbolic link or a hard link to
  // it is caught too. Both must be regular: reading from and writing to the same terminal is
  // allowed.
  if (out.regular && other.regular && out.dev == other.dev &&
      out.ino == other.ino) {
    fail(kExitUsage, "the output " +
                         (path_.empty() ? std::string("(standard output)")
                                        : quoted(path_)) +
                         " is the same file as " + other_name +
                         "; write the result to another file");
  }
}

void Output::fail_if_failed() const {
  const std::string name =
      path_.empty() ? std::string("standard output") : quoted(path_);
  const std::string cause = std::strerror(file_.failed_errno());
  switch (file_.failed_step()) {
    case OutputStep::kNone:
      return;
    case OutputStep::kExists:
      fail(kExitUsage, name + " exists; give --force to replace it");
    case OutputStep::kPlanted:
      fail(kExitIo, name +
                        " could not be written: it is another user's special "
                        "file in a directory others can write");
    case OutputStep::kCreate:
      fail(kExitIo, name + " could not be created: " + cause);
    case OutputStep::kReadOnly:
      fail(kExitIo, name +
                        " could not be written: the descriptor it names is "
                        "open for reading only");
    case OutputStep::kSyncDirectory:
      fail(kExitIo, name +
                        " is in place, but its directory could not be "
                        "synced: " +
                        cause);
    case OutputStep::kOpen:
    case OutputStep::kWrite:
    case OutputStep::kPublish:
      break;
  }
  fail(kExitIo, name + " could not be written: " + cause);
}

void Output::open_if_needed() {
  if (opened_) {
    return;
  }
  // Set before the attempt, so a failed open is not tried again. file() sets it as well, because
  // the engine opens the component itself and a later commit must not open it twice.
  opened_ = true;
  const OutputTarget where = target();
  if ((where.path != nullptr ? file_.open(where.path)
                             : file_.open_descriptor(where.fd)) != CORVANE_OK) {
    fail_if_failed();
  }
}

void Output::write(const void *bytes, size_t len) {
  open_if_needed();
  if (file_.append(static_cast<const uint8_t *>(bytes), len) != CORVANE_OK) {
    fail_if_failed();
  }
}

void Output::commit() {
  open_if_needed();  // an empty output is still a file
  if (file_.publish() != CORVANE_OK) {
    fail_if_failed();
  }
}

}  // namespace corvane::cli
