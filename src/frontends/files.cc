// SPDX-License-Identifier: Apache-2.0
// corvane_seal_file and corvane_open_file: envelopes on disk, streamed in
// chunks through the core's incremental sealer and opener. A file output's
// name changes only once the whole output is written and synced, and no
// opened byte reaches any output before its tag has verified.
#include <unistd.h>

#include <ctime>

#include "core/envelope_record.h"
#include "corvane.h"
#include "frontends/envelope_io.h"
#include "frontends/file_io.h"
#include "frontends/output_file.h"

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
  // Refused by its size alone, with the status sealing it would give.
  if (input.size() > kMaxMessageLen) {
    return sender != nullptr && recipient != nullptr && subject != nullptr
               ? CORVANE_ERR_CRYPTO
               : CORVANE_ERR_INVALID;
  }
  ByteSource source = ByteSource::of_descriptor(input.fd());
  // An envelope is as private as the caller's umask makes it, like any other
  // new file.
  OutputFile output(OutputMode::kShared);
  status = seal_to_output(
      {sender, recipient, subject, passphrase, expiry_hours, user_flag}, source,
      input.size(), Encoding::kBinary, output, {output_path, -1}, nullptr);
  return status == CORVANE_OK ? output.publish() : status;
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
  const bool to_stdout = output_path == nullptr || output_path[0] == '\0';
  ByteSource source = ByteSource::of_descriptor(input.fd());
  // An opened plaintext is for its owner alone.
  OutputFile output(OutputMode::kPrivate);
  status = open_to_output(
      ConstHeaderView(header, kHeaderSize), source, input.size() - kHeaderSize,
      passphrase, static_cast<uint64_t>(std::time(nullptr)), output,
      {to_stdout ? nullptr : output_path, STDOUT_FILENO}, header_out, nullptr);
  if (status == CORVANE_OK && to_stdout) {
    static const uint8_t kLineFeed = '\n';
    status = output.append(&kLineFeed, 1);
  }
  return status == CORVANE_OK ? output.publish() : status;
}
