// SPDX-License-Identifier: Apache-2.0
// The envelopes of an input too large to hold, found where it lies.
#include "large_search.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "armor/armor_lines.h"
#include "core/thread_state.h"
#include "failure.h"
#include "frontends/file_io.h"

namespace corvane::cli {
namespace {

// Searches an input through its descriptor and hands each envelope to a visitor. For a mail or
// mailbox, run() has visit_part look at each decoded part, and scans the whole input as a text
// only when the parts gave nothing; any other shape is scanned at once. A visitor that returns
// false ends the search. The functions that report a failure, and first_decoded_block, use the
// scan and the damage text that run() leaves behind, so they need a run that found nothing before
// them.
std::string plural(size_t n, const char *word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The SHA-256 of the `size` bytes at the start of `fd`.
Digest digest_of(int fd, uint64_t size, const ReadFailure &input) {
  DigestLease hash;
  Digest digest{};
  std::vector<uint8_t> piece(FileText::kWindow);
  bool hashed = hash.valid();
  for (uint64_t at = 0; hashed && at < size;) {
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
    if (!pread_all(fd, at, piece.data(), n)) {
      input.fail_read(errno == ENODATA ? EIO : errno);
    }
    hashed = hash.update(piece.data(), n);
    at += n;
  }
  if (!hashed || !hash.final(digest.data())) {
    hash.spoil();
    throw std::bad_alloc();
  }
  return digest;
}

}  // namespace

// Both the input and its description are held by reference, so they must outlive this object.
LargeSearch::LargeSearch(const SearchedInput &in, InputSearch::Shape shape,
                         const Input &input)
    : in_(in), shape_(shape), input_(input) {}

// These are the descriptors of mail parts in which a visitor stopped; the input's own is not
// closed here.
LargeSearch::~LargeSearch() {
  for (const int fd : kept_fds_) {
    close(fd);
  }
}

// Only the first damage of a run is kept. The flag is separate from the words, so a first damage
// with empty words still shuts out later ones.
void LargeSearch::take_damage(const TextScan &scan) {
  if (!damage_noted_ && scan.damage_noted()) {
    damage_noted_ = true;
    damaged_ = scan.damaged();
  }
}

// False means that the visitor stopped. One envelope object serves the whole loop, so a visitor
// must copy what it wants to keep, as pick() does.
bool LargeSearch::scan_text(
    TextScan &scan, int fd, bool private_fd,
    const std::function<bool(const LargeEnvelope &)> &visit) {
  LargeEnvelope envelope;
  envelope.armored = true;
  envelope.fd = fd;
  envelope.private_fd = private_fd;
  bool go_on = true;
  while (go_on && scan.next_envelope(envelope.block, &envelope.present, true)) {
    envelope.header = envelope.block.header;
    envelope.where = envelope.block.where;
    ++visited_;
    go_on = visit(envelope);
  }
  take_damage(scan);
  return go_on;
}

// A decoded part: an envelope as a whole, or text to search, as the search
// of a mail held whole reads it.
void LargeSearch::visit_part(
    MailPartFile &part,
    const std::function<bool(const LargeEnvelope &)> &visit) {
  if (part.where.message != message_) {
    message_ = part.where.message;  // an envelope is listed once a message
    seen_.clear();
  }
  FileText text(part.fd, 0, part.size, input_);
  uint8_t bytes[CORVANE_HEADER_SIZE];
  const auto first_len =
      static_cast<size_t>(std::min<uint64_t>(part.size, sizeof bytes));
  text.copy(0, bytes, first_len);
  bool binary = false;
  corvane_envelope_header header;
  if (starts_with_magic(bytes, first_len)) {
    const bool whole = part.size >= CORVANE_HEADER_SIZE;
    if (whole) {
      std::memcpy(&header, bytes, sizeof header);
    }
    binary = text.find(0, text.size(), kArmorBegin) == std::string_view::npos ||
             (whole && uint64_t{header.ciphertext_len} <=
                           part.size - CORVANE_HEADER_SIZE);
  }
  bool go_on = true;
  if (!binary) {
    TextScan scan(part.fd, 0, part.size, input_, part.where);
    scan.share_seen(seen_);
    go_on = scan_text(scan, part.fd, true, visit);
  } else if (part.size >= CORVANE_HEADER_SIZE) {
    const Digest digest = digest_of(part.fd, part.size, input_);
    if (!seen_.insert(digest).second) {
      return;
    }
    LargeEnvelope envelope;
    envelope.header = header;
    envelope.present = part.size - CORVANE_HEADER_SIZE;
    envelope.where = part.where;
    envelope.fd = part.fd;
    envelope.private_fd = true;
    envelope.size = part.size;
    ++visited_;
    go_on = visit(envelope);
  }
  if (!go_on) {
    part.taken = true;  // its bytes stay for the caller
    kept_fds_.push_back(part.fd);
    throw Stop{};
  }
}

size_t LargeSearch::run(
    const std::function<bool(const LargeEnvelope &)> &visit) {
  // Resetting these lets a search be run again, as pick() may do after a count. Descriptors kept
  // by an earlier run stay open.
  visited_ = 0;
  damage_noted_ = false;
  damaged_.clear();
  // This differs from every real number, 0 included, so the first part always clears what an
  // earlier run left in seen_.
  message_ = static_cast<size_t>(-1);
  if (shape_ == InputSearch::kMail || shape_ == InputSearch::kMailbox) {
    try {
      walk_ = walk_mail_file(in_.fd, in_.size, shape_, [&](MailPartFile &part) {
        visit_part(part, visit);
      });
    } catch (const Stop &) {
      return visited_;
    }
    if (visited_ > 0) {
      return visited_;
    }
  }
  // A text, or a mail in whose parts nothing was found: the input searched
  // as a text.
  seen_.clear();
  // Kept as a member because the failure messages still question this scan after run() returns.
  whole_ = std::make_unique<TextScan>(in_.fd, 0, in_.size, input_);
  whole_->share_seen(seen_);
  scan_text(*whole_, in_.fd, in_.private_fd(), visit);
  return visited_;
}

// With three envelopes, asking for the 2nd returns 2 and fills `out`; asking for the 5th returns 3
// and leaves `out` as it was.
size_t LargeSearch::pick(size_t n, LargeEnvelope &out) {
  size_t met = 0;
  run([&](const LargeEnvelope &envelope) {
    if (++met < n) {
      return true;
    }
    out = envelope;
    return false;
  });
  return met;
}

bool LargeSearch::located(size_t count) const {
  return shape_ == InputSearch::kMail || shape_ == InputSearch::kMailbox ||
         count > 1;
}

void LargeSearch::fail_nothing_in_mail() const {
  fail(kExitInvalid, plural(walk_.messages, "message") + ", " +
                         plural(walk_.parts, "part") + ", no envelope");
}

// The counts of messages and parts are given only when the raw text has no marker either;
// otherwise the noted damage comes first, then the scan's own account of its first block.
void LargeSearch::fail_none() {
  if ((shape_ == InputSearch::kMail || shape_ == InputSearch::kMailbox) &&
      !whole_->marker_in_text()) {
    fail_nothing_in_mail();
  }
  if (!damaged_.empty()) {
    fail(kExitInvalid, damaged_);
  }
  whole_->fail_first_block();
}

void LargeSearch::fail_unreadable() {
  if ((shape_ == InputSearch::kMail || shape_ == InputSearch::kMailbox) &&
      !whole_->marker_in_text()) {
    fail_nothing_in_mail();
  }
  fail(kExitInvalid, damaged_.empty()
                         ? "the input holds no readable armored envelope"
                         : damaged_);
}

bool LargeSearch::first_decoded_block(TextBlock &out) {
  return whole_->first_decoded_block(out);
}

}  // namespace corvane::cli
