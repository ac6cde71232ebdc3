// SPDX-License-Identifier: Apache-2.0
// Where passphrases come from: a file, a descriptor the caller gave, or the
// terminal with echo off.
#include "passphrase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "failure.h"
#include "interrupt.h"

namespace corvane::cli {
namespace {

// Turns echo off on a terminal and restores its settings when the prompt
// is done, however it ends. A terminal whose echo cannot be turned off is
// not read from: the passphrase would show on the screen.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) {
      refuse(std::strerror(errno));
    }
    struct termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    set_interrupt_terminal(fd_, &saved_);
    // TCSAFLUSH drops anything typed before the prompt appeared.
    if (tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) {
      set_interrupt_terminal(-1, nullptr);
      refuse(std::strerror(errno));
    }
    // tcsetattr succeeds when it made any one of the changes, so the
    // settings are read back.
    struct termios now;
    if (tcgetattr(fd_, &now) != 0 || (now.c_lflag & ECHO) != 0) {
      tcsetattr(fd_, TCSAFLUSH, &saved_);
      set_interrupt_terminal(-1, nullptr);
      refuse("the terminal kept it on");
    }
  }
  EchoOff(const EchoOff &) = delete;
  EchoOff &operator=(const EchoOff &) = delete;
  ~EchoOff() {
    tcsetattr(fd_, TCSAFLUSH, &saved_);
    set_interrupt_terminal(-1, nullptr);
  }

 private:
  [[noreturn]] static void refuse(const char *cause) {
    fail(kExitUsage,
         std::string("echo could not be turned off on the terminal (") + cause +
             "); the passphrase is not read where it would show");
  }

  int fd_;
  struct termios saved_;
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
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

void say(int fd, const char *text) {
  ssize_t ignored = write(fd, text, std::strlen(text));
  (void)ignored;
}

constexpr char kStrengthLine[] =
    "Envelopes hash the passphrase once, so only a long random one protects "
    "them; 'corvane passphrase' prints one.\n";

// One question on the terminal `fd`, answered with echo off.
void ask_once(int fd, const char *question, Passphrase &out) {
  {
    EchoOff quiet(fd);
    say(fd, question);
    out.read_line(fd, "the terminal");
  }
  // The Enter key was not echoed.
  say(fd, "\n");
}

// Asks on the terminal `fd` as `prompt` says (kSkip as kOnce); `judge`
// rules on a new passphrase before it is asked for again.
void ask_on(int fd, Prompt prompt, Passphrase &out,
            const PassphraseReader::Judge &judge = {}) {
  if (prompt == Prompt::kNew) {
    say(fd, kStrengthLine);
  }
  ask_once(fd, "Passphrase: ", out);
  if (prompt == Prompt::kNew && judge) {
    judge(out);
  }
  if (prompt == Prompt::kNew) {
    Passphrase again;
    ask_once(fd, "Repeat passphrase: ", again);
    if (!out.same_as(again)) {
      fail(kExitUsage, "the passphrases do not match");
    }
  }
}

// Refuses a passphrase source that is the input: its first line would
// become the passphrase and be left out of what the command reads.
void refuse_input(int fd, const std::string &source,
                  const std::string &input_path, const char *what) {
  struct stat given;
  struct stat input;
  const bool input_known = input_path == "-"
                               ? fstat(0, &input) == 0
                               : stat(input_path.c_str(), &input) == 0;
  if (input_known && fstat(fd, &given) == 0 && given.st_dev == input.st_dev &&
      given.st_ino == input.st_ino) {
    fail(kExitUsage, source + " is " + what +
                         " itself; give the passphrase in a file or "
                         "descriptor of its own");
  }
}

// Reads the first line of `fd`, or asks on it when it is a terminal.
void read_source(int fd, const std::string &source, Prompt prompt,
                 Passphrase &out, const PassphraseReader::Judge &judge) {
  if (!isatty(fd)) {
    out.read_line(fd, source);
    return;
  }
  // A terminal open for reading only ('--passphrase-file /dev/tty',
  // '3< /dev/tty') cannot show the prompt: ask on it opened afresh for both.
  if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    Fd both(open(self.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (both.get() >= 0) {
      ask_on(both.get(), prompt, out, judge);
      return;
    }
  }
  ask_on(fd, prompt, out, judge);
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
    // A CR after the longest line may be the first half of its line end:
    // it takes the terminator's place, and is dropped below, unless more
    // of the line follows.
    if (len_ > kMaxLen || (len_ == kMaxLen && c != '\r')) {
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

void PassphraseReader::read_given(const std::string &input_path,
                                  const char *what, Prompt prompt,
                                  const Judge &judge) {
  const PassphraseChoice &choice = choice_;
  Passphrase &out = passphrase_;
  if (choice.source == PassphraseSource::kFd) {
    const std::string source = "descriptor " + std::to_string(choice.fd);
    if (choice.fd == 0 && input_path == "-") {
      usage_error(std::string(what) +
                  " and the passphrase cannot both come from standard input");
    }
    if (fcntl(choice.fd, F_GETFD) < 0) {
      fail(kExitUsage, "the passphrase " + source +
                           " is not open; open it in the shell, as in "
                           "'--passphrase-fd 3 3< FILE'");
    }
    refuse_input(choice.fd, "the passphrase " + source, input_path, what);
    read_source(choice.fd, source, prompt, out, judge);
    return;
  }
  if (choice.source != PassphraseSource::kFile) {
    return;
  }
  const std::string name = "'" + choice.file + "'";
  Fd fd(open(choice.file.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    fail(kExitIo, "the passphrase file " + name +
                      " could not be read: " + std::strerror(errno));
  }
  refuse_input(fd.get(), "the passphrase file " + name, input_path, what);
  read_source(fd.get(), name, prompt, out, judge);
}

void PassphraseReader::ask(Prompt prompt, const char *missing_hint,
                           const Judge &judge) {
  const PassphraseChoice &choice = choice_;
  Passphrase &out = passphrase_;
  if (choice.source != PassphraseSource::kPrompt || prompt == Prompt::kSkip) {
    return;
  }
  Fd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.get() < 0) {
    fail(kExitUsage, std::string("no terminal to ask for the passphrase on; ") +
                         missing_hint);
  }
  ask_on(tty.get(), prompt, out, judge);
}

}  // namespace corvane::cli
