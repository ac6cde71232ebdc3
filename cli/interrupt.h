// SPDX-License-Identifier: Apache-2.0
// What must be undone when the tool is killed by a signal (Ctrl-C, a kill,
// a closed pipe, a timer, a crash): an unfinished output file to remove, a
// terminal left with echo off. The handler undoes both and then dies of
// the same signal.
#ifndef CORVANE_CLI_INTERRUPT_H_
#define CORVANE_CLI_INTERRUPT_H_

#include <signal.h>
#include <termios.h>

namespace corvane::cli {

// Catches every signal whose default action ends the process, and those
// that stop it (to turn echo back on while it is stopped at a prompt), and
// makes a write past the file-size limit fail instead of killing.
void install_interrupt_handlers();

// Registers the temporary output file to remove; null clears it.
void set_interrupt_temp_file(const char *path);

// Registers the terminal settings to restore on `fd`; null clears them.
void set_interrupt_terminal(int fd, const struct termios *saved);

// Holds back every signal while it lives (when `hold`), for steps that a
// signal must not split, such as a file getting a name and that name being
// registered above.
class SignalsHeld {
 public:
  explicit SignalsHeld(bool hold = true);
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;
  ~SignalsHeld();

 private:
  bool held_;
  sigset_t saved_;
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_INTERRUPT_H_
