// SPDX-License-Identifier: Apache-2.0
// The signal handler that cleans up before the tool dies of a signal.
#include "interrupt.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "frontends/output_file.h"

namespace corvane::cli {
namespace {

// Written only outside the handler, each flag after its data, so the
// handler never sees a half-written path or settings.
char g_temp_name[NAME_MAX + 1];
int g_temp_dir_fd = -1;
volatile sig_atomic_t g_has_temp = 0;
int g_tty_fd = -1;
struct termios g_tty_saved;
volatile sig_atomic_t g_has_tty = 0;

// Every signal whose default action ends the process, but SIGKILL and
// SIGSTOP, which cannot be caught, and SIGXFSZ, which is ignored. The
// real-time signals (which also end it) are added by number.
constexpr int kSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS,
};

extern "C" void on_interrupt(int sig) {
  if (g_has_tty) {
    tcsetattr(g_tty_fd, TCSAFLUSH, &g_tty_saved);
    const char newline = '\n';
    ssize_t ignored = write(g_tty_fd, &newline, 1);
    (void)ignored;
  }
  if (g_has_temp) {
    remove_temp_name(g_temp_dir_fd, g_temp_name);
  }
  // Blocked while the handler runs, the signal is delivered again, now with
  // its default action, as the handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

// A stop at a prompt (Ctrl-Z, or a read or a change of the terminal from
// the background): the shell gets the terminal back with echo on, and echo
// goes off again when the tool is continued.
extern "C" void on_stop(int sig) {
  const int saved_errno = errno;
  struct termios quiet;
  const bool tty = g_has_tty != 0 && tcgetattr(g_tty_fd, &quiet) == 0;
  if (tty) {
    tcsetattr(g_tty_fd, TCSANOW, &g_tty_saved);
  }
  // Delivered again with its default action, the signal stops the tool
  // here; the rest runs once it is continued.
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  struct sigaction mine;
  sigaction(sig, &action, &mine);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(sig, &mine, nullptr);
  if (tty) {
    tcsetattr(g_tty_fd, TCSANOW, &quiet);
  }
  errno = saved_errno;
}

void catch_signal(int sig, const struct sigaction &action) {
  struct sigaction old;
  // Only a signal left at its default: one ignored by whoever started us
  // stays ignored, and a sanitizer's own handler stays in place.
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    sigaction(sig, &action, nullptr);
  }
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
  // One signal at a time: a second one waits until the first has killed.
  sigfillset(&action.sa_mask);
  for (int sig : kSignals) {
    catch_signal(sig, action);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    catch_signal(sig, action);
  }
  action.sa_handler = on_stop;
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    catch_signal(sig, action);
  }
}

void set_interrupt_temp_file(int dir_fd, const char *name) {
  g_has_temp = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (name != nullptr && strlen(name) < sizeof g_temp_name) {
    g_temp_dir_fd = dir_fd;
    memcpy(g_temp_name, name, strlen(name) + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_has_temp = 1;
  }
}

void set_interrupt_terminal(int fd, const struct termios *saved) {
  g_has_tty = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (saved != nullptr) {
    g_tty_fd = fd;
    g_tty_saved = *saved;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_has_tty = 1;
  }
}

}  // namespace corvane::cli
