// SPDX-License-Identifier: Apache-2.0
// Files for the file front end: an input read with read(2) in exact pieces,
// and writes that move every byte.
#ifndef CORVANE_FRONTENDS_FILE_IO_H_
#define CORVANE_FRONTENDS_FILE_IO_H_

#include <pthread.h>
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
  // The descriptor, for a ByteSource over the rest of the file.
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Bytes made as they are read (decoded from a text, say), for a ByteSource.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // As ByteSource::read_up_to; CORVANE_ERR_IO with errno set.
  [[nodiscard]] virtual corvane_status read_up_to(uint8_t *out, size_t len,
                                                  size_t *got) = 0;
  // Reads again from the first byte: false when that cannot be done.
  [[nodiscard]] virtual bool rewind() = 0;
  // Called once the bytes needed were read, before any of what they made
  // is let out: CORVANE_ERR_IO when what lies after them shows that they
  // were not what they seemed (a text that turns out malformed, say).
  [[nodiscard]] virtual corvane_status finish() { return CORVANE_OK; }
};

// The bytes a seal or an open reads: from a descriptor (not owned), up to
// its end, from memory, or from a reader (not owned).
class ByteSource {
 public:
  // `is_private`: what a second reading gives is what the first gave.
  static ByteSource of_reader(ByteReader &reader, bool is_private) {
    ByteSource source(-1, nullptr, 0);
    source.reader_ = &reader;
    source.private_ = is_private;
    return source;
  }
  // From the descriptor's current offset, which rewind() returns to when
  // the descriptor can seek.
  static ByteSource of_descriptor(int fd);
  // A descriptor of a file that no one else writes (a spool of this
  // process's own): what a second reading gives is what the first gave.
  static ByteSource of_private_descriptor(int fd) {
    ByteSource source = of_descriptor(fd);
    source.private_ = true;
    return source;
  }
  static ByteSource of_memory(const uint8_t *data, size_t len) {
    ByteSource source(-1, data, len);
    source.memory_start_ = data;
    source.memory_start_len_ = len;
    return source;
  }
  // Reads up to `len` bytes into `out` and says how many in `*got`: fewer
  // only at the end. CORVANE_ERR_IO, with errno set, when a read fails.
  [[nodiscard]] corvane_status read_up_to(uint8_t *out, size_t len,
                                          size_t *got);
  // Reads exactly `len` bytes. CORVANE_ERR_IO also when the input ends first.
  [[nodiscard]] corvane_status read_exact(uint8_t *out, size_t len);
  // Reads again from where this began: false for a descriptor that cannot
  // seek (a pipe).
  [[nodiscard]] bool rewind();
  [[nodiscard]] bool is_private() const { return private_; }
  // See ByteReader::finish; CORVANE_OK for a descriptor or memory.
  [[nodiscard]] corvane_status finish() {
    return reader_ != nullptr ? reader_->finish() : CORVANE_OK;
  }
  // The bytes read so far.
  [[nodiscard]] uint64_t consumed() const { return consumed_; }
  // The errno of the read that failed; 0 while none has.
  [[nodiscard]] int error() const { return error_; }

 private:
  ByteSource(int fd, const uint8_t *memory, size_t len)
      : fd_(fd), memory_(memory), memory_len_(len) {}

  int fd_;
  off_t start_ = -1;  // where a descriptor's reading began
  const uint8_t *memory_start_ = nullptr;
  size_t memory_start_len_ = 0;

  ByteReader *reader_ = nullptr;
  const uint8_t *memory_;
  size_t memory_len_;
  uint64_t consumed_ = 0;
  int error_ = 0;
  bool private_ = false;
};

// Closes `fd` unless it is -1 already, and makes it -1: for descriptors
// whose close has nothing left to report (read, or already synced).
void close_fd(int &fd);

// Reads exactly `len` bytes at `offset` of `fd`; an interrupted read is run
// again. False, with errno set (ENODATA where the file ends first).
[[nodiscard]] bool pread_all(int fd, uint64_t offset, uint8_t *out, size_t len);

// Asks for a pipe buffer of a piece's size where `fd` is a pipe, so that a
// piece moves in one read or write rather than sixteen; a pipe that cannot
// grow (the system's limits) stays as it is.
void widen_pipe(int fd);

// Writes all `len` bytes of `data` to `fd`, or at `offset` of it; an
// interrupted write is run again. False, with errno set, when one fails or
// writes nothing.
[[nodiscard]] bool write_all(int fd, const uint8_t *data, size_t len);
[[nodiscard]] bool pwrite_all(int fd, uint64_t offset, const uint8_t *data,
                              size_t len);

}  // namespace corvane

#endif  // CORVANE_FRONTENDS_FILE_IO_H_
