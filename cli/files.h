// SPDX-License-Identifier: Apache-2.0
// Input and output of the tool: whole inputs read from a file or standard
// input; outputs written to a file without a name (or, where the file
// system has none, a temporary file) in the output's directory, synced and
// put in place only when the command has succeeded. Devices and fifos,
// which cannot be replaced, are written directly.
#ifndef CORVANE_CLI_FILES_H_
#define CORVANE_CLI_FILES_H_

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "buffers.h"
#include "corvane.h"
#include "interrupt.h"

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

  [[nodiscard]] const FileId &id() const { return id_; }
  // The open descriptor, to look at the file it is open on.
  [[nodiscard]] int fd() const { return fd_; }
  // "standard input" or the quoted path, for messages.
  [[nodiscard]] const std::string &name() const { return name_; }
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

enum class Content { kBinary, kText };

// The output of a command: a file, or standard output for "-".
//
// A path that names a symbolic link has the link itself replaced by the new
// file; the file it points to is never written through the tool's own
// reading of the link. Only a device or a fifo behind it is opened through
// the link, by the kernel, whose checks (fs.protected_symlinks) apply; a
// fifo of another user in a directory shared by all is refused.
class Output {
 public:
  // `secret` outputs (opened messages, passphrases, key pairs) are created with
  // mode 0600; others with 0666 less the umask.
  Output(const std::string &path, Content content, bool secret);
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;
  // Discards the file of an output that was not committed.
  ~Output();

  // Refuses, before anything is read or written, binary output to a
  // terminal (`hint` says what to do instead) and an output that is the
  // input file.
  void check(const Input &input, const char *hint) const;
  // Refuses an output that is the file at `path` (`what` names it, as "the
  // passphrase file"), which replacing it would destroy; "" checks nothing.
  void check_not(const std::string &path, const std::string &what) const;
  void write(const void *bytes, size_t len);
  // Puts the output in place: syncs the file, gives it the output's name
  // (replacing what had it) and syncs the directory.
  void commit();

  // Whether a library file function may write the output itself: its path
  // names a regular file or nothing yet (not standard output, a link, a
  // device or a fifo, which the tool writes itself).
  [[nodiscard]] bool is_plain_file() const;

  // Runs `write_file(path)`, a library file function that writes the
  // output, once a file can be created where it goes (else fails with the
  // words of a failed creation). A CORVANE_ERR_IO it returns fails with the
  // words of a failed write; other statuses are returned.
  template <typename WriteFile>
  corvane_status write_by_library(WriteFile write_file) {
    // Where files without a name cannot be made, the library writes a
    // named temporary file that the interrupt handler does not know of: a
    // signal then waits until the call has removed it or put it in place.
    const bool unnamed = check_creatable();
    corvane_status status = CORVANE_ERR_IO;
    {
      const SignalsHeld held(!unnamed);
      errno = 0;
      status = write_file(path_.c_str());
    }
    if (status == CORVANE_ERR_IO) {
      fail_written();
    }
    return status;
  }

 private:
  enum class Kind {
    kNotOpen,
    kThrough,  // a device or fifo, written directly
    kUnnamed,  // a file without a name, linked in place on commit
    kNamed,    // a temporary file, renamed in place on commit
  };

  // Opens the device or fifo at the path, or a new file in its directory.
  void open_target();
  void create_file();
  // Closes the descriptor written to; a failed close (where a file system
  // may first report a lost write) fails the output.
  void close_written();
  // Gives the synced file without a name the output's path.
  void link_unnamed();
  void sync_directory();
  // Fails unless a file can be created where the output goes; returns
  // whether it can be one without a name.
  [[nodiscard]] bool check_creatable() const;
  void refuse_same(const FileId &out, const FileId &other,
                   const std::string &other_name) const;
  [[noreturn]] void fail_written() const;
  [[noreturn]] void fail_planted_fifo() const;

  std::string path_;  // empty: standard output
  std::string dir_;   // the directory the path's last name lies in
  Content content_;
  bool secret_;
  Kind kind_ = Kind::kNotOpen;
  int fd_ = -1;
  std::string temp_path_;  // a named temporary file not yet in place
};

}  // namespace corvane::cli

#endif  // CORVANE_CLI_FILES_H_
