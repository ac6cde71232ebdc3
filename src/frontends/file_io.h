// SPDX-License-Identifier: Apache-2.0
// Files for the file front end: an input read with read(2) in exact pieces,
// and an output that is published whole or not at all.
#ifndef CORVANE_FRONTENDS_FILE_IO_H_
#define CORVANE_FRONTENDS_FILE_IO_H_

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "corvane.h"

namespace corvane {

// Holds off thread cancellation for as long as it lives. The reads, writes,
// opens and syncs of a file call are cancellation points, and a thread
// cancelled at one of them would unwind through no destructor: descriptors
// left open, a plaintext buffer and a keyed cipher context never wiped, a
// named temporary file left behind. With this, a call runs to its end and
// the cancellation acts at the caller's next cancellation point.
class CancellationHeld {
 public:
  CancellationHeld();
  CancellationHeld(const CancellationHeld &) = delete;
  CancellationHeld &operator=(const CancellationHeld &) = delete;
  ~CancellationHeld();

 private:
  int previous_ = PTHREAD_CANCEL_DISABLE;
};

// The piece of a file read, sealed or opened, and written at a time.
inline constexpr size_t kChunkSize = size_t{1} << 20;

// A regular file open for reading; closed when this goes. Bytes go straight
// from the kernel into the caller's buffer: no stdio buffer ever holds them.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  ~InputFile();

  // CORVANE_ERR_IO when `path` is null or cannot be opened, or is no regular
  // file (a directory, a device, a named pipe: refused without waiting for a
  // writer).
  [[nodiscard]] corvane_status open(const char *path);
  // The size the file had when it was opened.
  [[nodiscard]] uint64_t size() const { return size_; }
  // Reads exactly `len` bytes into `out`. CORVANE_ERR_IO on a read error or
  // when the file ends first (a file that shrank, or a pseudo-file that
  // claims a size it does not deliver).
  [[nodiscard]] corvane_status read(uint8_t *out, size_t len);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// True when `path` leads, through any symbolic links the kernel follows, to
// an existing file that is neither regular nor a directory (a device, a named
// pipe, a terminal or a socket), or to a regular file through a link of /proc
// that names a file some process holds open (/proc/self/fd/N, and
// /dev/stdout or /dev/fd/N, which lead there). Such an output is written
// through and can take nothing back; replacing the name of the last would
// put a new file at /dev/stdout and leave the file meant untouched.
[[nodiscard]] bool names_written_through(const char *path);

// The output of one call. A path names_written_through (see above) is
// opened and written through (a regular file there is truncated by the first
// append, so that a call that fails before it changes nothing). Any other path
// gets a new regular file in its directory -- unnamed (O_TMPFILE) where the
// file system allows it, else under a short random name made with O_EXCL --
// that publish() puts in place of the name itself with rename(2) only after
// every write, the fsync and the close succeeded, and then syncs the directory.
// A symbolic link at the name is replaced, never the file it points to; an
// existing file the caller may not open for writing is refused. Until publish()
// succeeds nothing at the name has changed, and when this goes unpublished the
// temporary file is removed.
class OutputFile {
 public:
  // The mode a new file is created with, less the umask: 0600 for a
  // plaintext, 0666 for an envelope.
  explicit OutputFile(mode_t mode) : mode_(mode) {}
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile();

  // CORVANE_ERR_IO when `path` is null, names a directory or a missing
  // directory, cannot be opened for writing, or no temporary file can be
  // made beside it.
  [[nodiscard]] corvane_status open(const char *path);
  // True for an output written through: no offset but the next.
  [[nodiscard]] bool written_through() const { return dir_fd_ < 0; }
  // Writes all `len` bytes at the current end. CORVANE_ERR_IO.
  [[nodiscard]] corvane_status append(const uint8_t *data, size_t len);
  // Writes all `len` bytes at `offset` of a temporary file; the end stays
  // where it is unless this passes it. CORVANE_ERR_IO.
  [[nodiscard]] corvane_status write_at(uint64_t offset, const uint8_t *data,
                                        size_t len);
  // Puts a temporary file in place (fsync, close, rename, directory fsync),
  // or closes an output written through. CORVANE_ERR_IO when any step fails;
  // only a failing directory sync comes after the output is in place.
  [[nodiscard]] corvane_status publish();

 private:
  [[nodiscard]] corvane_status open_pipe_checked(const char *path, int probe,
                                                 const struct stat &probed);
  [[nodiscard]] bool open_temporary();
  [[nodiscard]] bool name_unnamed();

  mode_t mode_;
  int fd_ = -1;
  int dir_fd_ = -1;
  bool dir_syncable_ = false;
  bool unnamed_ = false;
  bool truncate_first_ = false;  // a regular file written through
  const char *base_ = nullptr;   // the last component of the caller's path
  char temp_name_[24] = {};      // the temporary file's name, while it has one
};

// Writes `len` bytes of `data` and one LF to standard output, after flushing
// what the application's own stdio buffer holds so that the order is kept.
// CORVANE_ERR_IO when the flush or a write fails.
[[nodiscard]] corvane_status write_line_to_stdout(const uint8_t *data,
                                                  size_t len);

}  // namespace corvane

#endif  // CORVANE_FRONTENDS_FILE_IO_H_
