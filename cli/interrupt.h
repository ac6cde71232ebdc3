// SPDX-License-Identifier: Apache-2.0
// What must be undone when the tool is killed by a signal (Ctrl-C, a kill,
// a closed pipe, a timer, a crash): an unfinished output file to remove, a
// terminal left with echo off. The handler undoes both and then dies of
// the same signal.
#ifndef CORVANE_CLI_INTERRUPT_H_
#define CORVANE_CLI_INTERRUPT_H_

#include <termios.h>

namespace corvane::cli {

// Catches every signal whose default action ends the process, and those
// that stop it (to turn echo back on while it is stopped at a prompt), and
// makes a write past the file-size limit fail instead of killing.
void install_interrupt_handlers();

// Registers the temporary output file to remove, `name` in the directory
// open as `dir_fd`; a null name clears it. Called with signals blocked.
void set_interrupt_temp_file(int dir_fd, const char *name);

// Registers the terminal settings to restore on `fd`; null clears them.
void set_interrupt_terminal(int fd, const struct termios *saved);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_INTERRUPT_H_
