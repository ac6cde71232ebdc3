// SPDX-License-Identifier: Apache-2.0
#include "frontends/file_io.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace corvane {
namespace {

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

[[nodiscard]] bool put_bytes(std::FILE *f, const uint8_t *data, size_t len) {
  return std::fwrite(data, 1, len, f) == len;
}

// Opens `path` for reading if it names a regular file, else null. A
// directory opens for reading, but seeking it gives no size (a huge position,
// or a failed seek that would read as an empty message), and opening a named
// pipe would wait for a writer forever; so the file is opened without
// blocking, checked, and only then put into blocking mode.
std::FILE *open_regular_file(const char *path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  std::FILE *file = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 &&
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
    file = fdopen(fd, "rb");
  }
  if (file == nullptr) {
    close(fd);
  }
  return file;
}

// The size of an open regular file, by seeking to its end and back; -1 when
// a seek or the position query fails.
long file_size(std::FILE *f) {
  if (std::fseek(f, 0, SEEK_END) != 0) {
    return -1;
  }
  const long size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    return -1;
  }
  return size;
}

}  // namespace

CallBuffer::~CallBuffer() {
  if (data_ != nullptr && wipe_ == Wipe::kYes) {
    OPENSSL_cleanse(data_, len_);
  }
  std::free(data_);
}

corvane_status read_whole_file(const char *path, size_t min_len,
                               CallBuffer &out) {
  if (path == nullptr) {
    return CORVANE_ERR_IO;
  }
  InputFile file(open_regular_file(path));
  if (!file) {
    return CORVANE_ERR_IO;
  }
  const long size = file_size(file.get());
  if (size < 0) {
    return CORVANE_ERR_IO;
  }
  const size_t len = static_cast<size_t>(size);
  if (len < min_len) {
    return CORVANE_ERR_INVALID;
  }
  // An empty file is a valid empty message: ask for one byte so that the
  // allocation cannot come back null for success.
  auto *data = static_cast<uint8_t *>(std::malloc(len == 0 ? 1 : len));
  if (data == nullptr) {
    return CORVANE_ERR_NOMEM;
  }
  // Owned (and wiped, if it is to be) from here on, also after a short read.
  *out.out_data() = data;
  *out.out_size() = len;
  return std::fread(data, 1, len, file.get()) == len ? CORVANE_OK
                                                     : CORVANE_ERR_IO;
}

corvane_status write_whole_file(const char *path, const uint8_t *data,
                                size_t len) {
  if (path == nullptr) {
    return CORVANE_ERR_IO;
  }
  std::FILE *f = std::fopen(path, "wb");
  if (f == nullptr) {
    return CORVANE_ERR_IO;
  }
  struct stat opened;
  const bool identified = fstat(fileno(f), &opened) == 0;
  // A full device shows only at the flush, a file-size limit only as a short
  // write; a close after a failed flush may still return 0.
  const bool written = put_bytes(f, data, len) && std::fflush(f) == 0;
  const bool closed = std::fclose(f) == 0;
  if (written && closed) {
    return CORVANE_OK;
  }
  // Leave no partial file behind, but remove only a regular file, only the one
  // this call wrote, and only when `path` names it directly.
  struct stat named;
  if (identified && lstat(path, &named) == 0 && S_ISREG(named.st_mode) &&
      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    unlink(path);
  }
  return CORVANE_ERR_IO;
}

corvane_status write_line_to_stdout(const uint8_t *data, size_t len) {
  const bool written = put_bytes(stdout, data, len) &&
                       std::fputc('\n', stdout) != EOF &&
                       std::fflush(stdout) == 0;
  return written ? CORVANE_OK : CORVANE_ERR_IO;
}

}  // namespace corvane
