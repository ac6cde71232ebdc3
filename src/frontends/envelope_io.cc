// SPDX-License-Identifier: Apache-2.0
// Sealing and opening in chunks between a byte source and an output, with
// the header written last and no opened byte published before its tag.
#include "frontends/envelope_io.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "armor/armor_stream.h"
#include "armor/base64.h"
#include "core/envelope_record.h"
#include "core/heap.h"
#include "core/secret.h"
#include "core/thread_state.h"

namespace corvane {
namespace {

// The piece of a message held at a time when its output takes it in pieces.
constexpr size_t kPiece = kChunkSize;

// The most of an opened message held in memory for a named temporary file;
// a larger one waits in the spool until its tag verified.
constexpr size_t kHeldWholeMax = size_t{64} << 20;

// A wiped buffer that keeps `header` bytes in front and grows for a message
// whose length is known only at its end.
class GrowingMessage {
 public:
  [[nodiscard]] bool reserve(size_t len) {
    if (bytes_ && len <= capacity_) {
      return true;
    }
    HeapBytes grown = allocate_bytes(kHeaderSize + len, Wipe::kYes);
    if (!grown) {
      return false;
    }
    if (bytes_) {
      std::memcpy(grown.data(), bytes_.data(), kHeaderSize + len_);
    }
    bytes_ = std::move(grown);
    capacity_ = len;
    return true;
  }
  [[nodiscard]] uint8_t *header() const { return bytes_.data(); }
  [[nodiscard]] uint8_t *message() const { return bytes_.data() + kHeaderSize; }
  [[nodiscard]] size_t len() const { return len_; }
  [[nodiscard]] size_t room() const { return capacity_ - len_; }
  void grow_by(size_t n) { len_ += n; }

 private:
  HeapBytes bytes_;
  size_t len_ = 0;
  size_t capacity_ = 0;
};

// Reads the next piece of a message of `message_len` bytes (or of unknown
// length) after `done`, into `out` of room `room`; `*got` is 0 at its end.
// Past CORVANE_MAX_MESSAGE_LEN the read stops at one byte more.
[[nodiscard]] corvane_status read_piece(ByteSource &in, uint64_t message_len,
                                        uint64_t done, uint8_t *out,
                                        size_t room, size_t *got) {
  if (message_len != kLengthUnknown) {
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(room, message_len - done));
    *got = n;
    return in.read_exact(out, n);
  }
  const uint64_t limit = kMaxMessageLen + 1 - std::min(done, kMaxMessageLen);
  return in.read_up_to(
      out, static_cast<size_t>(std::min<uint64_t>(room, limit)), got);
}

// Reads the rest of a message into `message`, which holds its first bytes.
[[nodiscard]] corvane_status read_rest(ByteSource &in, uint64_t message_len,
                                       GrowingMessage &message) {
  for (;;) {
    if (message_len != kLengthUnknown && message.len() == message_len) {
      return CORVANE_OK;
    }
    if (message.len() > kMaxMessageLen) {
      return CORVANE_OK;  // the sealer refuses it
    }
    if (message.room() == 0) {
      const size_t want =
          message_len != kLengthUnknown
              ? static_cast<size_t>(message_len)
              : static_cast<size_t>(std::min<uint64_t>(
                    2 * uint64_t{message.len()}, kMaxMessageLen + 1));
      if (!message.reserve(want)) {
        return CORVANE_ERR_NOMEM;
      }
    }
    size_t got = 0;
    const corvane_status status =
        read_piece(in, message_len, message.len(),
                   message.message() + message.len(), message.room(), &got);
    if (status != CORVANE_OK) {
      return status;
    }
    if (got == 0) {
      return CORVANE_OK;
    }
    message.grow_by(got);
  }
}

// Writes the sealed envelope whole: binary, or as armored text.
[[nodiscard]] corvane_status write_whole(const uint8_t *envelope, size_t len,
                                         Encoding encoding, OutputFile &out) {
  if (encoding == Encoding::kBinary) {
    return out.append(envelope, len);
  }
  HeapText text;
  const corvane_status status = corvane_armor(envelope, len, text.out_data());
  if (status != CORVANE_OK) {
    return status;
  }
  return out.append(reinterpret_cast<const uint8_t *>(text.data()),
                    std::strlen(text.data()));
}

// Writes the envelope whose header is `header` and whose `len` ciphertext
// bytes wait in `spool`, binary or as armored text, a piece at a time.
[[nodiscard]] corvane_status write_from_spool(const uint8_t *header,
                                              uint64_t len, Encoding encoding,
                                              Spool &spool, OutputFile &out) {
  const HeapBytes piece = allocate_bytes(kPiece);
  HeapText text;
  if (encoding == Encoding::kArmored) {
    text = allocate_text(Base64Lines::max_chars(kPiece + kHeaderSize));
  }
  if (!piece || (encoding == Encoding::kArmored && !text)) {
    return CORVANE_ERR_NOMEM;
  }
  Base64Lines lines;
  const auto emit = [&](const uint8_t *data, size_t n) {
    if (encoding == Encoding::kBinary) {
      return out.append(data, n);
    }
    const size_t chars = lines.put(data, n, text.data());
    return out.append(reinterpret_cast<const uint8_t *>(text.data()), chars);
  };
  corvane_status status = CORVANE_OK;
  if (encoding == Encoding::kArmored) {
    HeapText head;
    size_t head_len = 0;
    status = armor_head(header, &head, &head_len);
    if (status == CORVANE_OK) {
      status =
          out.append(reinterpret_cast<const uint8_t *>(head.data()), head_len);
    }
  }
  if (status == CORVANE_OK) {
    status = emit(header, kHeaderSize);
  }
  for (uint64_t done = 0; status == CORVANE_OK && done < len;) {
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(kPiece, len - done));
    status = spool.read_at(done, piece.data(), n);
    if (status == CORVANE_OK) {
      status = emit(piece.data(), n);
    }
    done += n;
  }
  if (status != CORVANE_OK || encoding == Encoding::kBinary) {
    return status;
  }
  const size_t chars = lines.finish(text.data());
  status = out.append(reinterpret_cast<const uint8_t *>(text.data()), chars);
  return status == CORVANE_OK
             ? out.append(reinterpret_cast<const uint8_t *>(armor_tail()),
                          std::strlen(armor_tail()))
             : status;
}

// The rest of seal_to_output for an envelope written whole: the ciphertext
// goes to the spool chunk by chunk, then the envelope to the output.
[[nodiscard]] corvane_status seal_through_spool(
    Sealer &sealer, ByteSource &in, uint64_t message_len,
    GrowingMessage &message, size_t got, Encoding encoding, Spool &spool,
    corvane_status output_status, OutputFile &out) {
  corvane_status status = spool.open();
  if (status != CORVANE_OK) {
    return status;
  }
  const size_t room = message.room() + message.len();
  uint64_t done = 0;
  while (got > 0) {
    status = sealer.update(message.message(), got, message.message());
    if (status == CORVANE_OK) {
      status = spool.write_at(done, message.message(), got);
    }
    if (status != CORVANE_OK) {
      return status;
    }
    done += got;
    status = read_piece(in, message_len, done, message.message(), room, &got);
    if (status != CORVANE_OK) {
      return status;
    }
  }
  status = sealer.finish(HeaderView(message.header(), kHeaderSize));
  if (status != CORVANE_OK || output_status != CORVANE_OK) {
    return status != CORVANE_OK ? status : output_status;
  }
  return write_from_spool(message.header(), done, encoding, spool, out);
}

// Armored text into a temporary file, without a spool: the base64 lines
// have fixed places, so the text is written as the ciphertext comes, with
// the tag and ciphertext_len (known last) as zeros, and the few lines that
// hold them are written again at the end.
[[nodiscard]] corvane_status seal_armored_in_place(
    Sealer &sealer, ByteSource &in, uint64_t message_len,
    GrowingMessage &message, size_t got, OutputFile &out) {
  HeapText head;
  size_t head_len = 0;
  corvane_status status = armor_head(message.header(), &head, &head_len);
  const HeapText text =
      allocate_text(Base64Lines::max_chars(kPiece + kHeaderSize));
  if (status != CORVANE_OK || !text) {
    return status != CORVANE_OK ? status : CORVANE_ERR_NOMEM;
  }
  // The envelope's first bytes: the header and the line after it.
  uint8_t first[kHeaderSize + kLineBytes];
  std::memcpy(first, message.header(), kHeaderSize);
  size_t first_len = kHeaderSize;
  uint64_t at = head_len;
  Base64Lines lines;
  const auto emit = [&](const uint8_t *data, size_t n) {
    const size_t chars = lines.put(data, n, text.data());
    const corvane_status written =
        out.write_at(at, reinterpret_cast<const uint8_t *>(text.data()), chars);
    at += chars;
    return written;
  };
  status =
      out.write_at(0, reinterpret_cast<const uint8_t *>(head.data()), head_len);
  if (status == CORVANE_OK) {
    status = emit(message.header(), kHeaderSize);
  }
  const size_t room = message.room() + message.len();
  uint64_t done = 0;
  while (status == CORVANE_OK && got > 0) {
    status = sealer.update(message.message(), got, message.message());
    if (status != CORVANE_OK) {
      return status;
    }
    const size_t keep = std::min(got, sizeof first - first_len);
    std::memcpy(first + first_len, message.message(), keep);
    first_len += keep;
    status = emit(message.message(), got);
    done += got;
    if (status == CORVANE_OK) {
      status = read_piece(in, message_len, done, message.message(), room, &got);
    }
  }
  if (status != CORVANE_OK) {
    // A read error is the input's; the sealer's verdict on what was read
    // comes first otherwise.
    return status;
  }
  status = sealer.finish(HeaderView(message.header(), kHeaderSize));
  if (status != CORVANE_OK) {
    return status;
  }
  const size_t chars = lines.finish(text.data());
  status =
      out.write_at(at, reinterpret_cast<const uint8_t *>(text.data()), chars);
  at += chars;
  if (status == CORVANE_OK) {
    status = out.write_at(at, reinterpret_cast<const uint8_t *>(armor_tail()),
                          std::strlen(armor_tail()));
  }
  // The lines that hold the tag and ciphertext_len, again.
  std::memcpy(first, message.header(), kHeaderSize);
  const size_t from = std::min(kTagOffset, kCiphertextLenOffset) / kLineBytes;
  for (size_t line = from;
       status == CORVANE_OK &&
       line * kLineBytes < std::min<size_t>(kHeaderSize, first_len);
       ++line) {
    const size_t n = std::min(kLineBytes, first_len - line * kLineBytes);
    char encoded[2 * kLineBytes];
    char *end = base64_encode_lines(first + line * kLineBytes, n, encoded);
    status = out.write_at(head_len + line * (kLineChars + 1),
                          reinterpret_cast<const uint8_t *>(encoded),
                          static_cast<size_t>(end - encoded));
  }
  return status;
}

[[nodiscard]] corvane_status open_target(OutputFile &out, OutputTarget target) {
  return target.path != nullptr ? out.open(target.path)
                                : out.open_descriptor(target.fd);
}

uint64_t clock_now() { return static_cast<uint64_t>(std::time(nullptr)); }

}  // namespace

corvane_status seal_to_output(const SealFields &fields, ByteSource &in,
                              uint64_t message_len, Encoding encoding,
                              OutputFile &out, OutputTarget target,
                              Spool *spool) {
  const bool texts_given = fields.sender != nullptr &&
                           fields.recipient != nullptr &&
                           fields.subject != nullptr;
  GrowingMessage message;
  const size_t first =
      static_cast<size_t>(std::min<uint64_t>(message_len, kPiece));
  if (!message.reserve(first)) {
    return CORVANE_ERR_NOMEM;
  }
  size_t got = 0;
  corvane_status status =
      read_piece(in, message_len, 0, message.message(), first, &got);
  if (status != CORVANE_OK) {
    return status;
  }
  message.grow_by(got);
  if (!texts_given) {
    return CORVANE_ERR_INVALID;
  }
  SecretBytes<kSealDrawSize> draw;
  if (!draw_random(draw.data(), draw.size())) {
    return CORVANE_ERR_KEYGEN;
  }
  const HeaderView header(message.header(), kHeaderSize);
  Sealer sealer;
  status = sealer.begin(fields, SealDraw(draw.data(), draw.size()), clock_now(),
                        header);
  if (status != CORVANE_OK) {
    return status;
  }
  // A failing output is reported only once the sealing has run to its end.
  corvane_status output_status = open_target(out, target);
  const bool whole = encoding == Encoding::kArmored ||
                     (output_status == CORVANE_OK && out.written_through());
  if (encoding == Encoding::kArmored && spool != nullptr &&
      output_status == CORVANE_OK && !out.written_through()) {
    return seal_armored_in_place(sealer, in, message_len, message, got, out);
  }
  if (whole && spool != nullptr) {
    return seal_through_spool(sealer, in, message_len, message, got, encoding,
                              *spool, output_status, out);
  }
  if (whole) {
    status = read_rest(in, message_len, message);
    if (status == CORVANE_OK) {
      status =
          sealer.update(message.message(), message.len(), message.message());
    }
    if (status == CORVANE_OK) {
      // Grown, the buffer moved, the header begin() filled with it.
      status = sealer.finish(HeaderView(message.header(), kHeaderSize));
    }
    if (status != CORVANE_OK || output_status != CORVANE_OK) {
      return status != CORVANE_OK ? status : output_status;
    }
    return write_whole(message.header(), kHeaderSize + message.len(), encoding,
                       out);
  }
  for (uint64_t done = 0; got > 0;) {
    status = sealer.update(message.message(), got, message.message());
    if (status != CORVANE_OK) {
      return status;
    }
    if (output_status == CORVANE_OK) {
      output_status = out.write_at(kHeaderSize + done, message.message(), got);
    }
    done += got;
    status = read_piece(in, message_len, done, message.message(), first, &got);
    if (status != CORVANE_OK) {
      return status;
    }
  }
  status = sealer.finish(header);
  if (status != CORVANE_OK) {
    return status;
  }
  if (output_status == CORVANE_OK) {
    output_status = out.write_at(0, message.header(), kHeaderSize);
  }
  return output_status;
}

corvane_status open_to_output(ConstHeaderView header, ByteSource &in,
                              uint64_t available, const char *passphrase,
                              uint64_t now, OutputFile &out,
                              OutputTarget target,
                              corvane_envelope_header *header_out,
                              Spool *spool) {
  Opener opener;
  corvane_status status =
      opener.begin(header, available, passphrase, now, header_out);
  if (status != CORVANE_OK) {
    return status;
  }
  status = opener.start();
  if (status != CORVANE_OK) {
    return status;
  }
  const size_t message_len = opener.ciphertext_len();
  // A failing output is reported only once the tag has been judged.
  corvane_status output_status = open_target(out, target);
  const bool output_open = output_status == CORVANE_OK;
  // How the plaintext reaches the output. An output written through cannot
  // take back a byte, and no unverified byte may lie in a file that has a
  // name: such an output gets the message only after the tag verified (a
  // named temporary file is made only then). The first pass verifies the
  // tag; the second writes what a source no one else can change gives
  // again: a private source read once more, or the copy of the ciphertext
  // the first pass made in the spool. A source that another process could
  // write, such as the input file, is never read twice. Up to
  // kHeldWholeMax, without a spool of the caller's, the message is held
  // whole in memory instead; beyond it, it gets a spool of its own, and
  // one written through falls back to memory when that cannot be made.
  enum class Plan {
    kStreamed,   // written as it is decrypted (an unnamed temporary file)
    kReread,     // verified, then the private source read again
    kSpooled,    // verified, then opened again from the spool's copy
    kHeldWhole,  // verified, then written from memory
  };
  Spool own_spool;
  Spool *const copy =
      spool != nullptr || message_len <= kHeldWholeMax ? spool : &own_spool;
  Plan plan = Plan::kStreamed;
  if (output_open && (out.written_through() || out.named_while_written())) {
    if (in.is_private() && in.rewind()) {
      plan = Plan::kReread;
    } else if (copy != nullptr &&
               (out.written_through() || message_len > kHeldWholeMax)) {
      plan = Plan::kSpooled;
    } else {
      plan = Plan::kHeldWhole;
    }
  }
  if (plan == Plan::kSpooled) {
    status = copy->open();
    if (status != CORVANE_OK && copy == &own_spool && out.written_through()) {
      plan = Plan::kHeldWhole;
    } else if (status != CORVANE_OK) {
      return status;
    }
  }
  const bool verify_first = plan != Plan::kStreamed;
  const bool spooled = plan == Plan::kSpooled;
  const bool two_passes = spooled || plan == Plan::kReread;
  const bool whole = plan == Plan::kHeldWhole;
  const size_t buffer_len = whole ? message_len : std::min(message_len, kPiece);
  const HeapBytes buffer = allocate_bytes(buffer_len, Wipe::kYes);
  if (!buffer) {
    return CORVANE_ERR_NOMEM;
  }
  // The second pass writes only pieces that are what the first verified.
  CopyCheck check;
  if (two_passes) {
    status = check.reserve(message_len, buffer_len);
    if (status != CORVANE_OK) {
      return status;
    }
  }
  // One pass over the ciphertext, from the source or the spool, through
  // `pass`; the plaintext goes to the output on the last pass of an output
  // not written whole.
  enum class From { kSource, kSpool };
  enum class Plaintext { kKept, kWritten };
  const auto run = [&](Opener &pass, From from, Plaintext plaintext) {
    uint8_t *plain = buffer.data();
    for (uint64_t done = 0; done < message_len;) {
      const size_t piece = static_cast<size_t>(
          std::min<uint64_t>(buffer_len, message_len - done));
      uint8_t *at = whole ? plain + done : plain;
      corvane_status step = from == From::kSpool
                                ? copy->read_at(done, at, piece)
                                : in.read_exact(at, piece);
      if (step == CORVANE_OK && spooled && from == From::kSource) {
        step = copy->write_at(done, at, piece);
      }
      if (step == CORVANE_OK && two_passes) {
        step = plaintext == Plaintext::kKept ? check.note(done, at, piece)
                                             : check.check(done, at, piece);
        if (step == CORVANE_ERR_IO && from == From::kSpool) {
          step = copy->changed();
        }
      }
      if (step == CORVANE_OK) {
        step = pass.update(at, piece, at);
      }
      if (step != CORVANE_OK) {
        return step;
      }
      if (plaintext == Plaintext::kWritten && output_status == CORVANE_OK) {
        output_status = out.written_through()
                            ? out.append(plain, piece)
                            : out.write_at(done, plain, piece);
      }
      done += piece;
    }
    return pass.finish();
  };
  status = run(opener, From::kSource,
               verify_first ? Plaintext::kKept : Plaintext::kWritten);
  if (status == CORVANE_OK) {
    status = in.finish();
  }
  if (status != CORVANE_OK) {
    return status;
  }
  if (whole) {
    return out.written_through() ? out.append(buffer.data(), message_len)
                                 : out.write_at(0, buffer.data(), message_len);
  }
  if (two_passes) {
    // Verified: the same ciphertext, read again, now goes to the output.
    // Its tag is checked again all the same.
    Opener again;
    status = again.begin(header, available, passphrase, now, nullptr);
    if (status == CORVANE_OK && plan == Plan::kReread && !in.rewind()) {
      status = CORVANE_ERR_IO;
    }
    if (status == CORVANE_OK) {
      status = again.start();
    }
    if (status == CORVANE_OK) {
      status = run(again, spooled ? From::kSpool : From::kSource,
                   Plaintext::kWritten);
    }
    if (status != CORVANE_OK) {
      return status;
    }
  }
  return output_status;
}

}  // namespace corvane
