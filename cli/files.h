// SPDX-License-Identifier: Apache-2.0
// Input and output of the tool: inputs read from a file or standard input;
// outputs put in place by the engine's output component only when the
// command has succeeded.
#ifndef CORVANE_CLI_FILES_H_
#define CORVANE_CLI_FILES_H_

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "buffers.h"
#include "corvane.h"
#include "frontends/envelope_io.h"
#include "frontends/output_file.h"
#include "frontends/spool.h"
#include "read_failure.h"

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
class Input final : public ReadFailure {
 public:
  explicit Input(const std::string &path);
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;
  ~Input();

  [[nodiscard]] const FileId &id() const { return id_; }
  // The open descriptor, to look at the file it is open on.
  [[nodiscard]] int fd() const { return fd_; }
  // "standard input" or the quoted path, for messages.
  [[nodiscard]] const std::string &name() const { return name_; }
  // Throws "NAME could not be read" with the cause `error` (an errno).
  [[noreturn]] void fail_read(int error) const override;
  // The path as given; "-" for standard input.
  [[nodiscard]] const std::string &path() const { return path_; }

  // Whether the input is a named, non-empty regular file that holds the
  // bytes its size says (a seek to its end lands there; files of /proc do
  // not), so that a library file function given its path reads all of it.
  [[nodiscard]] bool is_sized_file() const { return sized_len_ > 0; }
  // The size of such a file.
  [[nodiscard]] uint64_t size() const { return sized_len_; }

  // Reads up to `len` bytes from the start of a regular file without moving
  // its read position; fewer only at its end.
  size_t read_start(void *bytes, size_t len);

  // Reads the whole input into `out`; more than `max_len` bytes fail with
  // `too_large_exit` and `too_large_cause`.
  void read_all(WipedBuffer &out, uint64_t max_len, int too_large_exit,
                const std::string &too_large_cause);

 private:
  int fd_ = -1;
  FileId id_;
  std::string path_;
  std::string name_;
  uint64_t reserve_hint_ = 0;  // the size of a regular file
  uint64_t sized_len_ = 0;
};

// Throws the words of a spool that could not be made or written.
[[noreturn]] void fail_spool(const Spool &spool);

enum class Content { kBinary, kText };

// The output of a command: a file, or standard output for "-". It is put in
// place by the engine's output component (frontends/output_file.h), which
// the library's file functions use too; this adds the tool's checks, its
// words for a failure and the removal of a temporary name on a signal.
class Output {
 public:
  // kPrivate outputs (opened messages, passphrases, key pairs) are created
  // with mode 0600; kShared ones with 0666 less the umask.
  // Existing::kKeep refuses to replace a file at `path`, also one that
  // appears while the output is written.
  Output(const std::string &path, Content content, OutputMode mode,
         Existing existing = Existing::kReplace);
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  // Refuses, before anything is read or written, binary output to a
  // terminal (`hint` says what to do instead) and an output that is the
  // input file.
  void check(const Input &input, const char *hint) const;
  // Refuses an output that is the file at `path` (`what` names it, as "the
  // passphrase file"), which replacing it would destroy; "" checks nothing.
  void check_not(const std::string &path, const std::string &what) const;

  // The component and where it goes, for the engine to open and write.
  [[nodiscard]] OutputFile &file() {
    opened_ = true;
    return file_;
  }
  [[nodiscard]] OutputTarget target() const {
    return {path_.empty() ? nullptr : path_.c_str(), STDOUT_FILENO};
  }
  // Throws the words of a failed output when the output is what failed.
  void fail_if_failed() const;

  void write(const void *bytes, size_t len);
  // Puts the output in place: syncs the file, gives it the output's name
  // (replacing what had it) and syncs the directory.
  void commit();

 private:
  void open_if_needed();
  void refuse_same(const FileId &out, const FileId &other,
                   const std::string &other_name) const;

  std::string path_;  // empty: standard output
  Content content_;
  OutputFile file_;
  bool opened_ = false;
};

// Throws the words of an engine call that failed with CORVANE_ERR_IO: the
// spool's where it failed, else the output's, else the input's, read with
// the cause `read_error`.
[[noreturn]] void fail_engine_io(const Spool &spool, const Output &output,
                                 const Input &input, int read_error);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_FILES_H_
