// SPDX-License-Identifier: Apache-2.0
#include "interrupt.h"

#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace corvane::cli {
namespace {

// Written only outside the handler, each flag after its data, so the
// handler never sees a half-written path or settings.
char g_temp_path[PATH_MAX];
volatile sig_atomic_t g_has_temp = 0;
int g_tty_fd = -1;
struct termios g_tty_saved;
volatile sig_atomic_t g_has_tty = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void on_interrupt(int sig) {
  if (g_has_tty) {
    tcsetattr(g_tty_fd, TCSAFLUSH, &g_tty_saved);
    const char newline = '\n';
    ssize_t ignored = write(g_tty_fd, &newline, 1);
    (void)ignored;
  }
  if (g_has_temp) {
    unlink(g_temp_path);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void install_interrupt_handlers() {
  // Past a file-size limit a write then fails with EFBIG, which is
  // reported and cleaned up like any other failed write, instead of the
  // signal killing the tool and leaving its temporary file.
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) {
    sigaddset(&action.sa_mask, sig);
  }
  for (int sig : kSignals) {
    struct sigaction old;
    // A signal ignored by whoever started us stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      sigaction(sig, &action, nullptr);
    }
  }
}

void set_interrupt_temp_file(const char *path) {
  g_has_temp = 0;
  if (path != nullptr && strlen(path) < sizeof g_temp_path) {
    memcpy(g_temp_path, path, strlen(path) + 1);
    g_has_temp = 1;
  }
}

void set_interrupt_terminal(int fd, const struct termios *saved) {
  g_has_tty = 0;
  if (saved != nullptr) {
    g_tty_fd = fd;
    g_tty_saved = *saved;
    g_has_tty = 1;
  }
}

}  // namespace corvane::cli
