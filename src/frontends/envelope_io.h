// SPDX-License-Identifier: Apache-2.0
// Sealing and opening between a byte source and an output: the one path of
// the library's file functions and of the tool's commands.
#ifndef CORVANE_FRONTENDS_ENVELOPE_IO_H_
#define CORVANE_FRONTENDS_ENVELOPE_IO_H_

#include <cstdint>

#include "core/envelope_stream.h"
#include "corvane.h"
#include "frontends/file_io.h"
#include "frontends/output_file.h"
#include "frontends/spool.h"

namespace corvane {

// Where an output goes: the path given, or (path null) a descriptor that is
// written through.
struct OutputTarget {
  const char *path;
  int fd;
};

// How a sealed envelope is written.
enum class Encoding { kBinary, kArmored };

// For a source whose length is known only at its end (a pipe).
inline constexpr uint64_t kLengthUnknown = UINT64_MAX;

// Seals what `in` holds -- exactly `message_len` bytes, or all up to its end
// for kLengthUnknown -- into `out`, opened at `target`. A temporary file
// gets the ciphertext chunk by chunk and the header last. An output written
// through, or armored text, gets the envelope once it is sealed: its
// ciphertext waits in `spool`, in constant memory, or (`spool` null) in
// memory; a spool that cannot be made fails with CORVANE_ERR_IO and
// spool->failed() set, before anything is written. The
// statuses come in the order of sealing the message in memory: a read
// (CORVANE_ERR_IO), null texts (CORVANE_ERR_INVALID), the random source
// (CORVANE_ERR_KEYGEN), the sealer (CORVANE_ERR_CRYPTO, CORVANE_ERR_NOMEM;
// CORVANE_ERR_CRYPTO for more than CORVANE_MAX_MESSAGE_LEN bytes), and the
// output last (CORVANE_ERR_IO, with out.failed_step() set). Does not
// publish `out`.
[[nodiscard]] corvane_status seal_to_output(const SealFields &fields,
                                            ByteSource &in,
                                            uint64_t message_len,
                                            Encoding encoding, OutputFile &out,
                                            OutputTarget target, Spool *spool);

// Opens the envelope of `header` whose ciphertext follows in `in`
// (`available` bytes of it there) into `out`, opened at `target`, with `now`
// as the time. A temporary file without a name gets the plaintext chunk by
// chunk; an output written through, or a temporary file with a name (made
// only then), gets nothing before the tag has verified. For those the
// ciphertext is copied to `spool` while the tag is checked and opened from
// there, in constant memory; without `spool` such an output gets the
// message held in memory up to 64 MiB, and beyond that through a spool of
// its own (an output written through falls back to memory when that cannot
// be made). A source that others could change is read once; only a private
// one is read twice. A spool that cannot be made fails with CORVANE_ERR_IO
// and spool->failed() set. The source's finish() is asked once the
// ciphertext was read, before anything is written through or the tag
// judged final. The statuses
// come in the order of Opener::begin (copying the header to `header_out` if
// not null), then a read (CORVANE_ERR_IO), the cipher and the tag
// (CORVANE_ERR_CRYPTO), and the output last (CORVANE_ERR_IO, with
// out.failed_step() set). Does not publish `out`.
[[nodiscard]] corvane_status open_to_output(
    ConstHeaderView header, ByteSource &in, uint64_t available,
    const char *passphrase, uint64_t now, OutputFile &out, OutputTarget target,
    corvane_envelope_header *header_out, Spool *spool);

}  // namespace corvane

#endif  // CORVANE_FRONTENDS_ENVELOPE_IO_H_
