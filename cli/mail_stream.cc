// SPDX-License-Identifier: Apache-2.0
// Walking a mail or mailbox from a file: windows of it read with pread, the
// parser reading the file itself, each part decoded into a spool.
#include "mail_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "corvane.h"
#include "failure.h"
#include "frontends/file_io.h"
#include "frontends/spool.h"
#include "mail_walk.h"
#include "text_scan.h"

namespace corvane::cli {
namespace {

constexpr uint64_t kNowhere = std::numeric_limits<uint64_t>::max();

[[noreturn]] void fail_read(int error) {
  fail(kExitIo, std::string("the mail could not be read: ") +
                    std::strerror(error != 0 ? error : EIO));
}

[[noreturn]] void fail_spool(const Spool &spool, const Location &where,
                             int error) {
  fail(kExitIo, describe(where) +
                    " of the mail could not be decoded into a "
                    "spool in $TMPDIR ('" +
                    spool.dir() +
                    "'): " + std::strerror(error != 0 ? error : EIO) +
                    "; set TMPDIR to a writable directory with room");
}

// What ends the walk when the mail cannot be read.
class MailReadFailure final : public ReadFailure {
 public:
  [[noreturn]] void fail_read(int error) const override {
    corvane::cli::fail_read(error);
  }
};
const MailReadFailure kMailReadFailure;

// The mail as the walk looks at it, through the search's one window of a
// file (FileText): a mailbox's "From " lines are looked at a few bytes at a
// time, and what was read last is kept.
class Window {
 public:
  Window(int fd, uint64_t size)
      : size_(size), text_(fd, 0, size, kMailReadFailure) {}

  // The bytes from `offset` up to `to` (at most the file's size), or up to a
  // window's.
  // Copies the `len` bytes at `offset` (within the file) to `out`.
  void copy(uint64_t offset, uint8_t *out, size_t len) {
    text_.copy(static_cast<size_t>(offset), out, len);
  }

  std::string_view read(uint64_t offset, uint64_t to) {
    to = std::min(to, size_);
    return text_.bytes(static_cast<size_t>(offset),
                       static_cast<size_t>(
                           std::min<uint64_t>(to - offset, FileText::kWindow)));
  }

  // Where `what` first starts in [from, to), or kNowhere.
  uint64_t find(uint64_t from, uint64_t to, std::string_view what) {
    const size_t at =
        text_.find(static_cast<size_t>(from),
                   static_cast<size_t>(std::min(to, size_)), what);
    return at == std::string_view::npos ? kNowhere : at;
  }

  // Whether the bytes from `offset` to the end start with a header block.
  bool header_block_at(uint64_t offset) {
    HeaderBlock block;
    while (offset < size_) {
      const std::string_view piece = read(offset, size_);
      const HeaderBlock::Verdict verdict = block.feed(
          reinterpret_cast<const uint8_t *>(piece.data()), piece.size());
      if (verdict != HeaderBlock::kUndecided) {
        return verdict == HeaderBlock::kHeader;
      }
      offset += piece.size();
    }
    return block.at_end();
  }

  // Where the message whose "From " line starts at `line` begins, after
  // that line, when a header block follows it; kNowhere otherwise.
  uint64_t message_after_from_line(uint64_t line) {
    constexpr std::string_view kFrom = "From ";
    if (size_ - line < kFrom.size() ||
        read(line, line + kFrom.size()) != kFrom) {
      return kNowhere;
    }
    const uint64_t lf = find(line, size_, "\n");
    if (lf == kNowhere || !header_block_at(lf + 1)) {
      return kNowhere;
    }
    return lf + 1;
  }

  // The first line from `line` on (a line start) where a message of the
  // mailbox starts, as message_starts finds them, or kNowhere.
  uint64_t next_message_start(uint64_t line) {
    while (line != kNowhere && message_after_from_line(line) == kNowhere) {
      const uint64_t next = find(line, size_, "\nFrom ");
      line = next == kNowhere ? kNowhere : next + 1;
    }
    return line;
  }

  void count_boundaries(uint64_t from, uint64_t to) {
    BoundaryLines lines;
    KeptText kept;
    while (from < to) {
      const std::string_view piece = read(from, to);
      const auto *bytes = reinterpret_cast<const uint8_t *>(piece.data());
      lines.feed(bytes, piece.size());
      kept.feed(bytes, piece.size());
      from += piece.size();
    }
    kept.finish();
  }

 private:
  uint64_t size_;
  FileText text_;
};

// Decodes each leaf part into a spool and hands it on. A spool is emptied
// for the next part unless the visitor took it: making one costs more than
// walking a small part.
class FileLeaves final : public MailLeaves {
 public:
  FileLeaves(PartCount &parts, const std::function<void(MailPartFile &)> &visit)
      : parts_(parts), visit_(visit) {}

  void start_message() override { parts_.start_message(); }

  void leaf(GMimePart *part, const Location &where) override {
    Spool &decoded = empty_spool(decoded_, where);
    uint64_t size = 0;
    if (GMimeDataWrapper *content = g_mime_part_get_content(part)) {
      size = decode(content, decoded, where);
    }
    parts_.add();
    const char *charset = nullptr;
    if (is_html(part, &charset)) {
      Spool &text = empty_spool(text_, where);
      const uint64_t text_size =
          shown_text(decoded, size, charset, text, where);
      hand_on(text_, where, text_size);
      return;
    }
    hand_on(decoded_, where, size);
  }

 private:
  // The spool in `slot`, made or emptied.
  static Spool &empty_spool(std::unique_ptr<Spool> &slot,
                            const Location &where) {
    if (slot == nullptr) {
      slot = std::make_unique<Spool>();
      if (slot->open() != CORVANE_OK) {
        fail_spool(*slot, where, slot->error());
      }
      return *slot;
    }
    // GMime writes at the descriptor's offset.
    if (ftruncate(slot->fd(), 0) != 0 || lseek(slot->fd(), 0, SEEK_SET) != 0) {
      fail_spool(*slot, where, errno);
    }
    return *slot;
  }

  // The visitor's own descriptor of the spool, which it may keep.
  void hand_on(std::unique_ptr<Spool> &slot, const Location &where,
               uint64_t size) {
    MailPartFile file{where, dup(slot->fd()), size};
    if (file.fd < 0) {
      fail_spool(*slot, where, errno);
    }
    try {
      visit_(file);
    } catch (...) {
      if (!file.taken) {
        close_fd(file.fd);
      }
      throw;
    }
    if (file.taken) {
      slot.reset();  // the file lives on in the visitor's descriptor
    } else {
      close_fd(file.fd);
    }
  }

  // The content with its transfer encoding undone, written through GMime's
  // own filters: its size.
  static uint64_t decode(GMimeDataWrapper *content, Spool &decoded,
                         const Location &where) {
    const int copy = dup(decoded.fd());
    if (copy < 0) {
      fail_spool(decoded, where, errno);
    }
    Ref<GMimeStream> out(g_mime_stream_fs_new(copy));  // closes `copy`
    errno = 0;
    if (g_mime_data_wrapper_write_to_stream(content, out.get()) < 0) {
      fail_spool(decoded, where, errno);
    }
    struct stat status {};
    if (fstat(decoded.fd(), &status) != 0) {
      fail_spool(decoded, where, errno);
    }
    return static_cast<uint64_t>(status.st_size);
  }

  // The text the HTML in `decoded` shows, written to `text`: its size.
  static uint64_t shown_text(Spool &decoded, uint64_t size, const char *charset,
                             Spool &text, const Location &where) {
    uint64_t written = 0;
    HtmlText html([&](std::string_view piece) {
      if (text.write_at(written,
                        reinterpret_cast<const uint8_t *>(piece.data()),
                        piece.size()) != CORVANE_OK) {
        fail_spool(text, where, text.error());
      }
      written += piece.size();
    });
    html.begin(charset);
    // The pieces HtmlText cuts a whole text in, so that it shows the same.
    std::vector<uint8_t> piece(HtmlText::kPiece);
    for (uint64_t at = 0;;) {
      const auto n =
          static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
      if (decoded.read_at(at, piece.data(), n) != CORVANE_OK) {
        fail_spool(decoded, where, decoded.error());
      }
      at += n;
      html.feed(piece.data(), n, at == size);
      if (at == size) {
        break;
      }
    }
    html.finish();
    return written;
  }

  PartCount &parts_;
  const std::function<void(MailPartFile &)> &visit_;
  std::unique_ptr<Spool> decoded_;
  std::unique_ptr<Spool> text_;
};

// Walks the message in [from, to) of the file, numbered `number` in its
// mailbox (0 for a mail). The parser reads the file itself and keeps each
// part's content as a stretch of it, not a copy.
size_t walk_file_message(int fd, Window &window, uint64_t from, uint64_t to,
                         size_t number, FileLeaves &leaves) {
  window.count_boundaries(from, to);
  Ref<GMimeStream> stream(g_mime_stream_fs_new_with_bounds(
      fd, static_cast<gint64>(from), static_cast<gint64>(to)));
  g_mime_stream_fs_set_owner(GMIME_STREAM_FS(stream.get()), FALSE);
  return walk_parsed_message(stream.get(), number, leaves) ? 1 : 0;
}

}  // namespace

InputSearch::Shape mail_shape_of_file(int fd, uint64_t size) {
  Window window(fd, size);
  uint8_t header[CORVANE_HEADER_SIZE];
  const auto start_len =
      static_cast<size_t>(std::min<uint64_t>(size, sizeof header));
  window.copy(0, header, start_len);
  if (starts_with_magic(header, start_len)) {
    // As is_binary: no armored block, or no longer than its header says.
    if (window.find(0, size, CORVANE_ARMOR_BEGIN) == kNowhere ||
        (start_len == sizeof header &&
         announced_len(header) <= size - sizeof header)) {
      return InputSearch::kBinary;
    }
  }
  if (std::string_view(reinterpret_cast<const char *>(header), start_len)
          .starts_with("From ")) {
    return window.message_after_from_line(0) != kNowhere ? InputSearch::kMailbox
                                                         : InputSearch::kText;
  }
  return window.header_block_at(0) ? InputSearch::kMail : InputSearch::kText;
}

MailWalk walk_mail_file(int fd, uint64_t size, InputSearch::Shape shape,
                        const std::function<void(MailPartFile &)> &visit) {
  init_mail_parser();
  MailWalk walked;
  PartCount parts;
  FileLeaves leaves(parts, visit);
  Window window(fd, size);
  if (shape != InputSearch::kMailbox) {
    walked.messages = walk_file_message(fd, window, 0, size, 0, leaves);
    walked.parts = parts.total();
    return walked;
  }
  size_t number = 0;
  for (uint64_t line = window.next_message_start(0); line != kNowhere;) {
    const uint64_t from = window.message_after_from_line(line);
    const uint64_t next_line = window.find(line, size, "\nFrom ");
    const uint64_t next = next_line == kNowhere
                              ? kNowhere
                              : window.next_message_start(next_line + 1);
    walked.messages += walk_file_message(
        fd, window, from, next == kNowhere ? size : next, ++number, leaves);
    line = next;
  }
  walked.parts = parts.total();
  return walked;
}

}  // namespace corvane::cli
