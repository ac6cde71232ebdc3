// SPDX-License-Identifier: Apache-2.0
// What ends a command when the bytes it searches cannot be read, so that a
// reader of a file needs nothing else of the tool.
#ifndef CORVANE_CLI_READ_FAILURE_H_
#define CORVANE_CLI_READ_FAILURE_H_

namespace corvane::cli {

class ReadFailure {
 public:
  // Ends the command, saying what could not be read and why (an errno).
  [[noreturn]] virtual void fail_read(int error) const = 0;

 protected:
  ~ReadFailure() = default;
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_READ_FAILURE_H_
