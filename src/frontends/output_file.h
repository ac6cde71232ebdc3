// SPDX-License-Identifier: Apache-2.0
// The one way an output is put in place, for the library's file functions
// and the tool alike: published whole or not at all, or written through.
#ifndef CORVANE_FRONTENDS_OUTPUT_FILE_H_
#define CORVANE_FRONTENDS_OUTPUT_FILE_H_

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "corvane.h"

namespace corvane {

// Who may read a new output: its owner alone (mode 0600, whatever the
// umask: an opened message, a passphrase, a key pair), or anyone the umask
// lets (0666 less the umask: an envelope).
enum class OutputMode { kPrivate, kShared };

// Whether a new output takes the place of a file already at its name: an
// envelope or an opened message does; a passphrase or a key pair asked to
// keep what is there never does, also when that file appears while the new
// one is written (losing a passphrase loses what it opens).
enum class Existing { kReplace, kKeep };

// The step at which an output failed, so that a caller can say what went
// wrong in its own words.
enum class OutputStep {
  kNone,
  kOpen,           // a device, fifo or descriptor named by the path
  kReadOnly,       // a descriptor open for reading only (standard input)
  kPlanted,        // another user's special file in a directory others
                   // can write
  kCreate,         // the new file beside the name
  kWrite,          // a write, or the fsync and close after the last one
  kPublish,        // the link or rename that puts the file in place
  kExists,         // a file at the name, which Existing::kKeep keeps
  kSyncDirectory,  // the directory sync after the file is in place
};

// Called, with every signal blocked, whenever the output's temporary file
// gets a name in `dir_fd` or loses it (`name` null), so that a signal
// handler can remove a name that a signal would otherwise leave behind.
using TempNameWatch = void (*)(int dir_fd, const char *name);

// Removes the temporary file `name` in `dir_fd` that a watch was told of:
// one system call, safe in a signal handler.
void remove_temp_name(int dir_fd, const char *name);

// The descriptor that `path` names literally: /dev/stdin (0), /dev/stdout
// (1), /dev/stderr (2), /dev/fd/N and /proc/self/fd/N; -1 for any other
// path. Only these
// names, as typed, are written through the descriptor the caller holds: a
// symbolic link to one of them is a link like any other.
[[nodiscard]] int descriptor_named(const char *path);

// The output of one call. A descriptor (see descriptor_named, or standard
// output) is written through, at its offset and with its flags. Any other
// path names a file in a directory the kernel resolves (links in the
// directories followed, with its own checks), and the last component is
// judged as it is, a link not followed. A special file there (a device, a
// fifo, a terminal) is written through, that very file even if the name
// changes meanwhile; unless another user (neither us nor root) owns it in a
// directory others than us can write (its owner, its group or everyone,
// sticky or not): that is refused. A regular file, a link (whatever it
// points to) or no file gets a new regular file in the name's directory --
// unnamed (O_TMPFILE) where the file system allows it, else under a short
// random name made with O_EXCL at the first write (or at publish) -- that
// publish() puts in place of the name itself (replacing a link, never
// writing the file it points to) only after every write and the fsync
// succeeded, and then syncs the directory. Until publish() succeeds nothing
// at the name has changed; unpublished, the temporary file goes with this.
class OutputFile {
 public:
  explicit OutputFile(OutputMode mode, TempNameWatch watch = nullptr,
                      Existing existing = Existing::kReplace)
      : mode_(mode), watch_(watch), existing_(existing) {}
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile();

  // CORVANE_ERR_IO when `path` is null, names a directory or a missing
  // directory, cannot be opened for writing, or no temporary file can be
  // made beside it.
  [[nodiscard]] corvane_status open(const char *path);
  // Writes through `fd` (a duplicate of it, so the caller's stays open);
  // one open for reading only is refused (kReadOnly).
  // For standard output the application's stdio buffer is flushed first, so
  // that what it printed comes before. CORVANE_ERR_IO.
  [[nodiscard]] corvane_status open_descriptor(int fd);
  // True for an output written through: no offset but the next.
  [[nodiscard]] bool written_through() const { return dir_fd_ < 0; }
  // True for a temporary file that has a name while it is written (where
  // the file system makes no unnamed files): what it holds can be found,
  // and is left behind by a SIGKILL. The name is made at the first write,
  // so a caller can check what it writes before anything has a name.
  [[nodiscard]] bool named_while_written() const {
    return !written_through() && !unnamed_;
  }
  // Writes all `len` bytes at the current end. CORVANE_ERR_IO.
  [[nodiscard]] corvane_status append(const uint8_t *data, size_t len);
  // Writes all `len` bytes at `offset` of a temporary file; the end stays
  // where it is unless this passes it. CORVANE_ERR_IO.
  [[nodiscard]] corvane_status write_at(uint64_t offset, const uint8_t *data,
                                        size_t len);
  // Puts a temporary file in place (fsync, close, link or rename, directory
  // fsync), or closes an output written through. CORVANE_ERR_IO when any step
  // fails; only a failing directory sync comes after the output is in place.
  [[nodiscard]] corvane_status publish();

  // Where the output failed (kNone while it has not) and the errno then.
  [[nodiscard]] OutputStep failed_step() const { return failed_step_; }
  [[nodiscard]] int failed_errno() const { return failed_errno_; }

 private:
  [[nodiscard]] corvane_status fail(OutputStep step);
  [[nodiscard]] corvane_status open_special(const char *path, int probe,
                                            const struct stat &st);
  [[nodiscard]] static bool planted(const struct stat &st,
                                    const struct stat &dir);
  [[nodiscard]] bool open_temporary();
  [[nodiscard]] bool create_named();
  [[nodiscard]] bool fchmod_private();
  [[nodiscard]] bool ready_to_write();
  [[nodiscard]] corvane_status link_in_place();
  // Whether the temporary file has just got its name or lost it.
  enum class TempName { kGiven, kGone };
  void set_temp_name(TempName name);

  [[nodiscard]] bool move_in_place();

  OutputMode mode_;
  TempNameWatch watch_;
  Existing existing_;
  int fd_ = -1;
  int dir_fd_ = -1;
  bool dir_syncable_ = false;
  bool unnamed_ = false;
  bool name_pending_ = false;     // a named file is still to be made
  const char *base_ = nullptr;    // the last component of the caller's path
  char temp_name_[24] = {};       // the temporary file's name, while it has one
  char dir_path_[PATH_MAX] = {};  // the directory the name lies in
  OutputStep failed_step_ = OutputStep::kNone;
  int failed_errno_ = 0;
};

}  // namespace corvane

#endif  // CORVANE_FRONTENDS_OUTPUT_FILE_H_
