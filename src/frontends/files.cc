// SPDX-License-Identifier: Apache-2.0
// corvane_seal_file and corvane_open_file: the in-memory functions on disk.
// Each call holds at most one file open, and creates its output only after
// sealing or opening has succeeded.
#include "corvane.h"
#include "frontends/file_io.h"

extern "C" CORVANE_API corvane_status corvane_seal_file(
    const char *sender, const char *recipient, const char *subject,
    const char *input_path, const char *passphrase, uint32_t expiry_hours,
    int32_t user_flag, const char *output_path) {
  using namespace corvane;
  CallBuffer envelope;
  {
    CallBuffer message(CallBuffer::Wipe::kYes);
    corvane_status status = read_whole_file(input_path, 0, message);
    if (status != CORVANE_OK) {
      return status;
    }
    // A missing text is refused here, after the input has been read.
    status = corvane_seal_envelope(
        sender, recipient, subject, message.data(), message.size(), passphrase,
        expiry_hours, user_flag, envelope.out_data(), envelope.out_size());
    if (status != CORVANE_OK) {
      return status;
    }
  }
  return write_whole_file(output_path, envelope.data(), envelope.size());
}

extern "C" CORVANE_API corvane_status corvane_open_file(
    const char *input_path, const char *passphrase, const char *output_path,
    corvane_envelope_header *header_out) {
  using namespace corvane;
  CallBuffer message(CallBuffer::Wipe::kYes);
  {
    CallBuffer envelope;
    corvane_status status =
        read_whole_file(input_path, CORVANE_HEADER_SIZE, envelope);
    if (status != CORVANE_OK) {
      return status;
    }
    status = corvane_open_envelope(envelope.data(), envelope.size(), passphrase,
                                   header_out, message.out_data(),
                                   message.out_size());
    if (status != CORVANE_OK) {
      return status;
    }
  }
  if (output_path == nullptr || output_path[0] == '\0') {
    return write_line_to_stdout(message.data(), message.size());
  }
  return write_whole_file(output_path, message.data(), message.size());
}
