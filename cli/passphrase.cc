// SPDX-License-Identifier: Apache-2.0
#include "passphrase.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "failure.h"
#include "interrupt.h"

namespace corvane::cli {
namespace {

// Restores the terminal settings when the prompt is done, however it ends.
class EchoOff {
 public:
  EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) {
      return;
    }
    struct termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    set_interrupt_terminal(fd_, &saved_);
    // TCSAFLUSH drops anything typed before the prompt appeared.
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    if (!active_) {
      set_interrupt_terminal(-1, nullptr);
    }
  }
  EchoOff(const EchoOff &) = delete;
  EchoOff &operator=(const EchoOff &) = delete;
  ~EchoOff() {
    if (active_) {
      tcsetattr(fd_, TCSAFLUSH, &saved_);
      set_interrupt_terminal(-1, nullptr);
    }
  }

 private:
  int fd_;
  struct termios saved_;
  bool active_ = false;
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

void say(int fd, const char *text) {
  ssize_t ignored = write(fd, text, std::strlen(text));
  (void)ignored;
}

// Reads the passphrase from the chosen file or descriptor.
void read_passphrase(const PassphraseChoice &choice, Passphrase &out) {
  if (choice.source == PassphraseSource::kFd) {
    out.read_line(choice.fd, "descriptor " + std::to_string(choice.fd));
    return;
  }
  const std::string name = "'" + choice.file + "'";
  Fd fd(open(choice.file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    fail(kExitIo, "the passphrase file " + name +
                      " could not be read: " + std::strerror(errno));
  }
  out.read_line(fd.get(), name);
}

// Asks on the controlling terminal with echo off.
void prompt_passphrase(const char *prompt, const char *missing_hint,
                       Passphrase &out) {
  Fd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.get() < 0) {
    fail(kExitUsage, std::string("no terminal to ask for the passphrase on; ") +
                         missing_hint);
  }
  {
    EchoOff quiet(tty.get());
    say(tty.get(), prompt);
    out.read_line(tty.get(), "the terminal");
  }
  // The Enter key was not echoed.
  say(tty.get(), "\n");
}

}  // namespace

Passphrase::~Passphrase() { explicit_bzero(text_, sizeof text_); }

bool Passphrase::same_as(const Passphrase &other) const {
  return len_ == other.len_ && std::memcmp(text_, other.text_, len_) == 0;
}

void Passphrase::read_line(int fd, const std::string &source) {
  explicit_bzero(text_, sizeof text_);
  len_ = 0;
  bool zero_byte = false;
  // One byte at a time, so that nothing after the line is taken from a
  // descriptor that someone else reads on.
  for (;;) {
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      fail(kExitIo, "the passphrase could not be read from " + source + ": " +
                        std::strerror(errno));
    }
    if (n == 0 || c == '\n') {
      break;
    }
    if (len_ == kMaxLen) {
      explicit_bzero(text_, sizeof text_);
      len_ = 0;
      fail(kExitUsage, "the passphrase from " + source + " is longer than " +
                           std::to_string(kMaxLen) + " bytes");
    }
    zero_byte = zero_byte || c == 0;
    text_[len_++] = c;
  }
  if (len_ > 0 && text_[len_ - 1] == '\r') {
    text_[--len_] = 0;
  }
  if (zero_byte) {
    explicit_bzero(text_, sizeof text_);
    len_ = 0;
    fail(kExitUsage, "the passphrase from " + source + " holds a zero byte");
  }
}

PassphraseChoice passphrase_choice(const Args &args) {
  PassphraseChoice choice;
  int given = 0;
  if (const std::string *file = args.value("passphrase-file")) {
    choice.source = PassphraseSource::kFile;
    choice.file = *file;
    ++given;
  }
  if (const std::string *fd = args.value("passphrase-fd")) {
    choice.source = PassphraseSource::kFd;
    choice.fd =
        static_cast<int>(parse_number(*fd, "--passphrase-fd", 0, INT_MAX));
    ++given;
  }
  if (args.has("no-passphrase")) {
    choice.source = PassphraseSource::kNone;
    ++given;
  }
  if (given > 1) {
    usage_error(
        "give only one of --passphrase-file, --passphrase-fd and "
        "--no-passphrase");
  }
  return choice;
}

void refuse_shared_stdin(const PassphraseChoice &choice,
                         const std::string &input_path, const char *what) {
  if (choice.source == PassphraseSource::kFd && choice.fd == 0 &&
      input_path == "-") {
    usage_error(std::string(what) +
                " and the passphrase cannot both come from standard input");
  }
}

void get_passphrase(const PassphraseChoice &choice, Prompt prompt,
                    const char *missing_hint, Passphrase &out) {
  switch (choice.source) {
    case PassphraseSource::kNone:
      return;
    case PassphraseSource::kFile:
    case PassphraseSource::kFd:
      read_passphrase(choice, out);
      return;
    case PassphraseSource::kPrompt:
      break;
  }
  if (prompt == Prompt::kSkip) {
    return;
  }
  prompt_passphrase("Passphrase: ", missing_hint, out);
  if (prompt == Prompt::kTwice) {
    Passphrase again;
    prompt_passphrase("Repeat passphrase: ", missing_hint, again);
    if (!out.same_as(again)) {
      fail(kExitUsage, "the passphrases do not match");
    }
  }
}

}  // namespace corvane::cli
