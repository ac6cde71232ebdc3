// SPDX-License-Identifier: Apache-2.0
// corvane_seal_file and corvane_open_file: envelopes on disk, streamed in
// chunks through the core's incremental sealer and opener. A file output's
// name changes only once the whole output is written and synced, and no
// opened byte reaches any output before its tag has verified.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "core/envelope_record.h"
#include "core/envelope_stream.h"
#include "core/heap.h"
#include "core/secret.h"
#include "core/thread_state.h"
#include "corvane.h"
#include "frontends/file_io.h"

namespace corvane {
namespace {

// An opened plaintext is for its owner alone; an envelope is as private as
// the caller's umask makes it, like any other new file.
constexpr mode_t kPlaintextMode = 0600;
constexpr mode_t kEnvelopeMode = 0666;

uint64_t now() { return static_cast<uint64_t>(std::time(nullptr)); }

// Writes all of `data` to `path` and publishes it: for an output that could
// only be handled whole.
[[nodiscard]] corvane_status write_whole(const char *path, mode_t mode,
                                         const uint8_t *data, size_t len) {
  OutputFile output(mode);
  corvane_status status = output.open(path);
  if (status == CORVANE_OK) {
    status = output.append(data, len);
  }
  return status == CORVANE_OK ? output.publish() : status;
}

}  // namespace
}  // namespace corvane

// The checks keep the order of reading the file whole, then sealing it in
// memory: the input, a missing text (noticed once the first chunk is read),
// the random source, the cipher, and the output last. A failing output is
// therefore not reported before the sealing has run to its end.
extern "C" CORVANE_API corvane_status corvane_seal_file(
    const char *sender, const char *recipient, const char *subject,
    const char *input_path, const char *passphrase, uint32_t expiry_hours,
    int32_t user_flag, const char *output_path) {
  using namespace corvane;
  const CancellationHeld held;
  InputFile input;
  corvane_status status = input.open(input_path);
  if (status != CORVANE_OK) {
    return status;
  }
  const bool texts_given =
      sender != nullptr && recipient != nullptr && subject != nullptr;
  // Refused by its size alone, with the status sealing it would give.
  if (input.size() > kMaxMessageLen) {
    return texts_given ? CORVANE_ERR_CRYPTO : CORVANE_ERR_INVALID;
  }
  const size_t message_len = input.size();
  // An output written through must get the header first, which is known
  // last: that envelope is made whole in memory. A file gets its header last.
  const bool whole = names_written_through(output_path);
  const size_t first_len =
      whole ? message_len : std::min(message_len, kChunkSize);
  const HeapBytes buffer = allocate_bytes(kHeaderSize + first_len, Wipe::kYes);
  if (!buffer) {
    return CORVANE_ERR_NOMEM;
  }
  uint8_t *header = buffer.data();
  uint8_t *body = header + kHeaderSize;
  status = input.read(body, first_len);
  if (status != CORVANE_OK) {
    return status;
  }
  if (!texts_given) {
    return CORVANE_ERR_INVALID;
  }
  SecretBytes<kSealDrawSize> draw;
  if (!draw_random(draw.data(), draw.size())) {
    return CORVANE_ERR_KEYGEN;
  }
  Sealer sealer;
  status = sealer.begin(
      {sender, recipient, subject, passphrase, expiry_hours, user_flag},
      SealDraw(draw.data(), draw.size()), now(),
      HeaderView(header, kHeaderSize));
  if (status != CORVANE_OK) {
    return status;
  }
  OutputFile output(kEnvelopeMode);
  corvane_status output_status = whole ? CORVANE_OK : output.open(output_path);
  size_t piece = first_len;
  for (uint64_t done = 0;;) {
    status = sealer.update(body, piece, body);
    if (status != CORVANE_OK) {
      return status;
    }
    if (!whole && output_status == CORVANE_OK) {
      output_status = output.write_at(kHeaderSize + done, body, piece);
    }
    done += piece;
    if (done == message_len) {
      break;
    }
    piece =
        static_cast<size_t>(std::min<uint64_t>(kChunkSize, message_len - done));
    status = input.read(body, piece);
    if (status != CORVANE_OK) {
      return status;
    }
  }
  status = sealer.finish(HeaderView(header, kHeaderSize));
  if (status != CORVANE_OK) {
    return status;
  }
  if (whole) {
    return write_whole(output_path, kEnvelopeMode, header,
                       kHeaderSize + message_len);
  }
  if (output_status == CORVANE_OK) {
    output_status = output.write_at(0, header, kHeaderSize);
  }
  return output_status == CORVANE_OK ? output.publish() : output_status;
}

// The checks keep the order of reading the file whole, then opening it in
// memory: the input, the header (magic, expiry, the header copy, the key,
// the length), the cipher and the tag, and the output last. Standard output
// and outputs written through cannot take back a byte once written, so their
// message is opened whole in memory and written only after the tag has
// verified; a file gets the plaintext chunk by chunk in its temporary file,
// which is published only after the tag has verified.
extern "C" CORVANE_API corvane_status corvane_open_file(
    const char *input_path, const char *passphrase, const char *output_path,
    corvane_envelope_header *header_out) {
  using namespace corvane;
  const CancellationHeld held;
  InputFile input;
  corvane_status status = input.open(input_path);
  if (status != CORVANE_OK) {
    return status;
  }
  if (input.size() < kHeaderSize) {
    return CORVANE_ERR_INVALID;
  }
  uint8_t header[kHeaderSize];
  status = input.read(header, kHeaderSize);
  if (status != CORVANE_OK) {
    return status;
  }
  Opener opener;
  status =
      opener.begin(ConstHeaderView(header, kHeaderSize),
                   input.size() - kHeaderSize, passphrase, now(), header_out);
  if (status != CORVANE_OK) {
    return status;
  }
  const size_t message_len = opener.ciphertext_len();
  const bool to_stdout = output_path == nullptr || output_path[0] == '\0';
  const bool whole = to_stdout || names_written_through(output_path);
  const size_t buffer_len =
      whole ? message_len : std::min(message_len, kChunkSize);
  const HeapBytes buffer = allocate_bytes(buffer_len, Wipe::kYes);
  if (!buffer) {
    return CORVANE_ERR_NOMEM;
  }
  status = opener.start();
  if (status != CORVANE_OK) {
    return status;
  }
  uint8_t *plain = buffer.data();
  OutputFile output(kPlaintextMode);
  corvane_status output_status = whole ? CORVANE_OK : output.open(output_path);
  for (uint64_t done = 0; done < message_len;) {
    const size_t piece =
        static_cast<size_t>(std::min<uint64_t>(buffer_len, message_len - done));
    status = input.read(plain, piece);
    if (status == CORVANE_OK) {
      status = opener.update(plain, piece, plain);
    }
    if (status != CORVANE_OK) {
      return status;
    }
    if (!whole && output_status == CORVANE_OK) {
      output_status = output.write_at(done, plain, piece);
    }
    done += piece;
  }
  status = opener.finish();
  if (status != CORVANE_OK) {
    return status;
  }
  if (to_stdout) {
    return write_line_to_stdout(plain, message_len);
  }
  if (whole) {
    return write_whole(output_path, kPlaintextMode, plain, message_len);
  }
  return output_status == CORVANE_OK ? output.publish() : output_status;
}
