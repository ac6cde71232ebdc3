// SPDX-License-Identifier: Apache-2.0
// A mail or mailbox walked part by part from a file, in memory bounded
// whatever its size: each leaf part decoded into a private unnamed spool.
#ifndef CORVANE_CLI_MAIL_STREAM_H_
#define CORVANE_CLI_MAIL_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "mail.h"

namespace corvane::cli {

// One leaf part of a mail, decoded: its transfer encoding undone (an HTML
// part as the text it shows), in a private unnamed spool: `size` bytes from
// offset 0 of `fd`. After the visit the walker closes `fd` and empties the
// spool for the next part, unless the visitor set `taken`: then `fd` is the
// visitor's to close, and no other part is written to that file.
struct MailPartFile {
  Location where;
  int fd = -1;
  uint64_t size = 0;
  bool taken = false;
};

struct MailWalk {
  size_t messages = 0;  // a mail is one message
  size_t parts = 0;     // the leaf parts visited, multiparts not counted
};

// The shape find_envelopes gives the `size` bytes at the start of `fd`,
// read in windows: kBinary, kMailbox, kMail or kText; except that a mail of
// more than 64 MiB is kMail, since walk_mail_file walks any size. Throws a
// Failure (kExitIo) when the file cannot be read.
InputSearch::Shape mail_shape_of_file(int fd, uint64_t size);

// Walks the mail (shape kMail) or mailbox (kMailbox) held in the `size`
// bytes at the start of `fd` (a regular file, or a spool; its offset is
// moved), calling `visit` for each leaf part in the order and with the
// Location find_envelopes uses: a mailbox is split at the same "From "
// lines, parts nested too deep are skipped, and a message of more than
// 10,000 parts, or of more than 20,000 lines starting with "--", is refused
// with the same Failure (kExitInvalid). Unlike find_envelopes, a message of
// more than 64 MiB is walked as a mail too. Part contents are never held in
// memory; what the parser does hold, each message's header fields and the
// text around its parts (at most 4 MiB, KeptText) and the one token of an
// HTML part it waits for the end of (at most 4 MiB, HtmlText), is refused
// past its limit with the Failure (kExitInvalid). Throws a Failure
// (kExitIo) naming $TMPDIR when a spool cannot be made or written, or when
// the mail cannot be read, and std::bad_alloc; whatever `visit` throws goes
// through to the caller.
MailWalk walk_mail_file(int fd, uint64_t size, InputSearch::Shape shape,
                        const std::function<void(MailPartFile &)> &visit);

}  // namespace corvane::cli

#endif  // CORVANE_CLI_MAIL_STREAM_H_
