// SPDX-License-Identifier: Apache-2.0
// Input and output of the tool: whole inputs read from a file or standard
// input, outputs written to a temporary file beside the target and renamed
// into place only when the command has succeeded (devices and fifos, which
// cannot be replaced, are written directly).
#ifndef CORVANE_CLI_FILES_H_
#define CORVANE_CLI_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "buffers.h"

namespace corvane::cli {

// Which file a path or descriptor is, for the output-equals-input check.
struct FileId {
  bool regular = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The input of a command: a file, or standard input for "-". The file is
// opened at construction, so its identity is known before anything else
// happens.
class Input {
 public:
  explicit Input(const std::string &path);
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;
  ~Input();

  const FileId &id() const { return id_; }
  bool is_stdin() const { return fd_ == 0; }
  // "standard input" or the quoted path, for messages.
  const std::string &name() const { return name_; }

  // Reads the whole input into `out`; more than `max_len` bytes fail with
  // `too_large_exit` and `too_large_cause`.
  void read_all(WipedBuffer &out, uint64_t max_len, int too_large_exit,
                const std::string &too_large_cause);

 private:
  int fd_ = -1;
  FileId id_;
  std::string name_;
  uint64_t reserve_hint_ = 0;  // the size of a regular file
};

enum class Content { kBinary, kText };

// The output of a command: a file, or standard output for "-".
class Output {
 public:
  // `secret` outputs (opened messages, key pairs) are created with mode
  // 0600; others with 0666 less the umask.
  Output(const std::string &path, Content content, bool secret);
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;
  // Removes the temporary file of an output that was not committed.
  ~Output();

  // Refuses, before anything is read or written, binary output to a
  // terminal (`hint` says what to do instead) and an output that is the
  // input file.
  void check(const Input &input, const char *hint) const;
  void write(const void *bytes, size_t len);
  // Puts the output in place: renames the temporary file over the target.
  void commit();

 private:
  // Opens the device or fifo at the path, or a temporary file beside the
  // regular file the path names.
  void open_target();

  std::string path_;    // empty: standard output
  std::string target_;  // the file the temporary file replaces
  Content content_;
  bool secret_;
  std::string temp_path_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_FILES_H_
