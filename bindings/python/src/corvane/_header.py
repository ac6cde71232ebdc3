# SPDX-License-Identifier: Apache-2.0
# The 760-byte envelope header read field by field from its documented layout.
from __future__ import annotations

import dataclasses
import struct
from datetime import datetime, timezone

from ._errors import InvalidEnvelopeError, Status, status_text

HEADER_SIZE = 760
MAGIC = b"CRVN1"
FLAG_PASSPHRASE = 0x0001
FLAG_USER = 0x0002

# magic, flags, sender, recipient, subject, created_at, expires_at,
# ephemeral_block, nonce, tag, ciphertext_len; little-endian, no padding.
_LAYOUT = struct.Struct("<6sH128s128s256sQQ192s12s16sI")
assert _LAYOUT.size == HEADER_SIZE

# What a time past the last whole second a datetime can hold reads as.
_LATEST = datetime.max.replace(tzinfo=timezone.utc)
_LAST_SECOND = int(_LATEST.replace(microsecond=0).timestamp())


@dataclasses.dataclass(frozen=True)
class Header:
    """What an envelope's header says about it.

    The texts are the stored bytes up to the first zero byte, decoded as
    UTF-8; bytes that are not valid UTF-8 (only in envelopes this binding did
    not seal) read as U+FFFD. `created` and `expires` are aware datetimes in
    UTC; a time past the year 9999, which a datetime cannot hold (as from a
    very long expiry), reads as datetime.max in UTC, and `created_at` and
    `expires_at` keep the exact seconds since 1970 either way.
    """

    sender: str
    recipient: str
    subject: str
    #: When the envelope was sealed.
    created: datetime
    #: After this second it is refused; None: it never expires.
    expires: datetime | None
    #: Sealed with a non-empty passphrase (informational, never enforced).
    passphrase_used: bool
    #: The sealer's user flag.
    user_flag: bool
    #: Bytes of the message (and of the ciphertext after the header).
    message_length: int
    #: All flag bits, including any this binding does not know.
    flags: int
    #: Seconds since 1970-01-01 UTC, as stored.
    created_at: int
    #: Seconds since 1970-01-01 UTC, as stored; 0: never expires.
    expires_at: int


def _text(field: bytes) -> str:
    return field.split(b"\0", 1)[0].decode("utf-8", "replace")


def _time(seconds: int) -> datetime:
    if seconds > _LAST_SECOND:
        return _LATEST
    return datetime.fromtimestamp(seconds, timezone.utc)


def _fault(start: bytes | bytearray | memoryview, total: int) -> str | None:
    """What makes `total` bytes starting with `start` (at least the header's
    bytes where there are that many) no whole envelope, or None."""
    if total < HEADER_SIZE:
        return f"{total} bytes, fewer than the {HEADER_SIZE} of a header"
    if bytes(start[:len(MAGIC)]) != MAGIC:
        if bytes(start).lstrip().startswith(b"-----BEGIN"):
            return ("armored text, not a binary envelope: read it with "
                    "dearmor(), then open()")
        return "wrong magic"
    announced = _LAYOUT.unpack_from(start)[-1]
    if announced > total - HEADER_SIZE:
        return (f"the envelope is truncated: its header announces "
                f"{announced} message bytes, {total - HEADER_SIZE} are "
                "present")
    return None


def invalid_envelope(start: bytes | bytearray | memoryview,
                     total: int) -> InvalidEnvelopeError:
    """The error for an envelope the library refused as invalid, saying what
    is wrong with it where its bytes show it."""
    fault = _fault(start, total)
    text = status_text(Status.INVALID)
    return InvalidEnvelopeError(Status.INVALID,
                                f"{text}: {fault}" if fault else text)


def parse_header(data: bytes | bytearray | memoryview) -> Header:
    """Reads the header at the start of `data`, refusing what the library
    refuses before reading it: fewer than 760 bytes or the wrong magic."""
    if len(data) < HEADER_SIZE or bytes(data[:len(MAGIC)]) != MAGIC:
        raise invalid_envelope(data[:HEADER_SIZE], len(data))
    (_magic, flags, sender, recipient, subject, created_at, expires_at,
     _block, _nonce, _tag, ciphertext_len) = _LAYOUT.unpack_from(data)
    return Header(
        sender=_text(sender),
        recipient=_text(recipient),
        subject=_text(subject),
        created=_time(created_at),
        expires=None if expires_at == 0 else _time(expires_at),
        passphrase_used=bool(flags & FLAG_PASSPHRASE),
        user_flag=bool(flags & FLAG_USER),
        message_length=ciphertext_len,
        flags=flags,
        created_at=created_at,
        expires_at=expires_at,
    )
