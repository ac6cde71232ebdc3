# SPDX-License-Identifier: Apache-2.0
# The corvane package: sealing, opening, armor, files and keys for Python.
"""Seal messages into self-contained encrypted envelopes, and open them.

A binding of libcorvane over ctypes. The library is loaded when the package
is imported: from the path in the environment variable CORVANE_LIBRARY if it
is set, else as libcorvane.so.1 from the loader's search path.

>>> import corvane
>>> envelope = corvane.seal(b"north gate, nine", sender="alice@example.org",
...                         recipient="bob@example.org", subject="tonight",
...                         passphrase="a long random passphrase",
...                         expires_hours=24)
>>> opened = corvane.open(envelope, "a long random passphrase")
>>> opened.message
b'north gate, nine'
>>> opened.header.sender
'alice@example.org'

Texts (sender, recipient, subject and passphrase) are encoded as UTF-8. The
library stores at most SENDER_MAX_LEN, RECIPIENT_MAX_LEN and SUBJECT_MAX_LEN
(127, 127 and 255) bytes of sender, recipient and subject; seal() cuts a
longer text at the last whole character within that, so what is stored stays
valid UTF-8. Only the first PASSPHRASE_COUNTED_LEN (256) bytes of a
passphrase take part in the key, as in the library. A NUL in any of them, which would
end the text early on the C side, is refused with ValueError.

Failures raise a subclass of corvane.Error carrying the library's status,
except that running out of memory raises Python's own MemoryError.

Python's bytes and str cannot be wiped: the opened message and the
passphrase stay in the interpreter's memory until it reuses it. What this
package copies on the C side (the library's plaintext buffer, copies of
bytearray messages, the secret key of keygen) is wiped before it is freed.
"""
from __future__ import annotations

import ctypes
import dataclasses
import operator
import os

from . import _native
from ._errors import (
    AlgorithmError,
    AuthenticationError,
    CorvaneIOError,
    CryptoError,
    Error,
    ExpiredError,
    InvalidEnvelopeError,
    KeygenError,
    Status,
    status_text,
)
from ._files import invalid_file, io_error
from ._header import (
    FLAG_PASSPHRASE,
    FLAG_USER,
    HEADER_SIZE,
    MAGIC,
    Header,
    invalid_envelope,
    parse_header,
)
from ._native import Buffer, OwnedBytes, buffer_arg, check, lib

# open() is left out, so that `from corvane import *` keeps Python's own.
__all__ = [
    "AlgorithmError",
    "AuthenticationError",
    "Buffer",
    "CorvaneIOError",
    "CryptoError",
    "Error",
    "ExpiredError",
    "FLAG_PASSPHRASE",
    "FLAG_USER",
    "HEADER_SIZE",
    "Header",
    "InvalidEnvelopeError",
    "KeygenError",
    "MAGIC",
    "MAX_MESSAGE_LEN",
    "MAX_PASSPHRASE_LEN",
    "Opened",
    "PASSPHRASE_COUNTED_LEN",
    "PUBLIC_KEY_SIZE",
    "RECIPIENT_MAX_LEN",
    "SECRET_KEY_SIZE",
    "SENDER_MAX_LEN",
    "SUBJECT_MAX_LEN",
    "Status",
    "armor",
    "dearmor",
    "inspect",
    "keygen",
    "open_file",
    "seal",
    "seal_file",
    "status_text",
    "version",
]

__version__ = "1.0.0"

#: The largest message: the cipher takes one signed 32-bit length.
MAX_MESSAGE_LEN = 2**31 - 1
#: Only this many leading bytes of a passphrase take part in the key; a
#: longer one is accepted and counts as its first 256 bytes.
PASSPHRASE_COUNTED_LEN = 256
#: Deprecated: the older name of PASSPHRASE_COUNTED_LEN.
MAX_PASSPHRASE_LEN = PASSPHRASE_COUNTED_LEN
PUBLIC_KEY_SIZE = 192
SECRET_KEY_SIZE = 64
#: The longest texts the header holds, in bytes; seal() cuts longer ones.
SENDER_MAX_LEN = 127
RECIPIENT_MAX_LEN = 127
SUBJECT_MAX_LEN = 255
_HOURS_MAX = 2**32 - 1

PathArg = str | bytes | os.PathLike[str] | os.PathLike[bytes]


@dataclasses.dataclass(frozen=True)
class Opened:
    """An opened envelope: the message and its authenticated header."""

    #: The message bytes (left out of repr, so it does not end up in logs).
    message: bytes = dataclasses.field(repr=False)
    header: Header


def version() -> str:
    """The loaded library's version text, such as "1.0.0-FIPS203"."""
    text: bytes = lib.corvane_version()
    return text.decode("ascii", "replace")


def _seal_args(sender: str, recipient: str, subject: str,
               passphrase: str | bytes | None, expires_hours: int,
               user_flag: bool) -> tuple[bytes, bytes, bytes, bytes | None,
                                         int, int]:
    if isinstance(expires_hours, bool):
        raise TypeError("expires_hours must be int, not bool")
    hours = operator.index(expires_hours)  # TypeError for a float
    if not 0 <= hours <= _HOURS_MAX:
        raise ValueError(f"expires_hours must be 0 to {_HOURS_MAX}, "
                         f"not {hours}")
    return (_native.header_text_arg(sender, "sender", SENDER_MAX_LEN),
            _native.header_text_arg(recipient, "recipient",
                                    RECIPIENT_MAX_LEN),
            _native.header_text_arg(subject, "subject", SUBJECT_MAX_LEN),
            _native.passphrase_arg(passphrase), hours,
            1 if user_flag else 0)


def seal(message: Buffer, *, sender: str, recipient: str, subject: str = "",
         passphrase: str | bytes | None = None, expires_hours: int = 0,
         user_flag: bool = False) -> bytes:
    """Seals `message` into a new envelope and returns its bytes.

    Without a passphrase (None or empty) anyone holding the envelope can open
    it. `expires_hours` of 0 never expires; otherwise opening is refused once
    that many hours have passed.

    Raises TypeError or ValueError for arguments the library cannot take
    (see the package's description), ValueError for a message of more than
    MAX_MESSAGE_LEN bytes, CryptoError when the cipher fails, KeygenError
    when the random source fails and MemoryError.
    """
    sender_b, recipient_b, subject_b, passphrase_b, hours, flag = _seal_args(
        sender, recipient, subject, passphrase, expires_hours, user_flag)
    with buffer_arg(message, "message", wipe=True) as (pointer, length):
        if length > MAX_MESSAGE_LEN:
            raise ValueError(f"message of {length} bytes is longer than "
                             f"{MAX_MESSAGE_LEN} bytes (2 GiB), the most an "
                             "envelope holds")
        out = OwnedBytes()
        check(lib.corvane_seal_envelope(sender_b, recipient_b, subject_b,
                                        pointer, length, passphrase_b, hours,
                                        flag, ctypes.byref(out.pointer),
                                        ctypes.byref(out.length)),
              crypto=CryptoError)
        return out.take()


def open(envelope: Buffer, passphrase: str | bytes | None = None) -> Opened:
    """Opens an envelope sealed with `passphrase` (None or empty: none).

    Bytes after the envelope's ciphertext are ignored. The message is handed
    out only once the envelope has been authenticated.

    Raises InvalidEnvelopeError for data too short, with the wrong magic or
    with fewer message bytes than its header announces (the message says
    which), ExpiredError once the expiry time has passed (checked first),
    AuthenticationError for a wrong passphrase or an altered envelope, and
    MemoryError.
    """
    passphrase_b = _native.passphrase_arg(passphrase)
    header = (ctypes.c_uint8 * HEADER_SIZE)()
    with buffer_arg(envelope, "envelope") as (pointer, length):
        out = OwnedBytes(wipe=True)
        status = lib.corvane_open_envelope(pointer, length, passphrase_b,
                                           header, ctypes.byref(out.pointer),
                                           ctypes.byref(out.length))
        if status == Status.INVALID:
            raise invalid_envelope(memoryview(envelope).cast("B")[:HEADER_SIZE],
                                   length)
        check(status)
        message = out.take()
    return Opened(message=message, header=parse_header(bytes(header)))


def inspect(envelope: Buffer) -> Header:
    """Reads an envelope's header without opening it.

    UNAUTHENTICATED: anyone can have written any of these fields; only open()
    checks them. Raises InvalidEnvelopeError, as opening would, for fewer
    than 760 bytes or the wrong magic; nothing else is checked.
    """
    if not isinstance(envelope, (bytes, bytearray, memoryview)):
        raise TypeError("envelope must be bytes, bytearray or memoryview, "
                        f"not {type(envelope).__name__}")
    return parse_header(memoryview(envelope).cast("B"))


def armor(envelope: Buffer) -> str:
    """Wraps an envelope as armored text that survives mail.

    The readable Sender, Recipient and Subject lines are unauthenticated
    copies of the header texts (decoded as UTF-8, invalid bytes as U+FFFD);
    the base64 body holds the envelope exactly. Raises InvalidEnvelopeError
    for fewer than 760 bytes, and MemoryError.
    """
    text = ctypes.c_void_p()
    with buffer_arg(envelope, "envelope") as (pointer, length):
        check(lib.corvane_armor(pointer, length, ctypes.byref(text)))
    return _native.take_text(text).decode("utf-8", "replace")


def dearmor(text: str | bytes) -> bytes:
    """Reads the first armored block in `text` and returns the envelope bytes,
    unchecked: open() checks them.

    `text` is plain text holding one block as written, indented or quoted
    with "> " (a message body pasted or saved as text). A mail as sent, with
    its body in quoted-printable or base64, or with the envelope attached, is
    not decoded here: the tool reads those (`corvane open`, `corvane
    dearmor`). A str is encoded as UTF-8 (surrogate escapes back to their
    bytes). Raises ValueError for a text with a NUL, InvalidEnvelopeError
    when there is no readable armored block, and MemoryError.
    """
    encoded = _native.string_arg(text, "text", "surrogateescape")
    out = OwnedBytes()
    check(lib.corvane_dearmor(encoded, ctypes.byref(out.pointer),
                              ctypes.byref(out.length)))
    return out.take()


def keygen() -> tuple[bytes, bytes]:
    """Makes a key pair and returns it as (public_key, secret_key): 192 and
    64 bytes. Sealing and opening do not use key pairs.

    Raises KeygenError when the random source fails.
    """
    public = (ctypes.c_uint8 * PUBLIC_KEY_SIZE)()
    secret = (ctypes.c_uint8 * SECRET_KEY_SIZE)()
    try:
        check(lib.corvane_keygen(public, secret))
        return bytes(public), bytes(secret)
    finally:
        ctypes.memset(secret, 0, SECRET_KEY_SIZE)


def seal_file(input_path: PathArg, output_path: PathArg, *, sender: str,
              recipient: str, subject: str = "",
              passphrase: str | bytes | None = None, expires_hours: int = 0,
              user_flag: bool = False) -> None:
    """Seals the whole content of the file `input_path` and writes the
    envelope to `output_path` (created or truncated), as seal() would.

    The output is created only after sealing succeeded, and a failed write
    leaves no partial regular file behind. Raises CorvaneIOError (an OSError,
    with the file's name and the system's error where they can be found)
    when the input is no regular file or cannot be read, or the output cannot
    be written, and otherwise what seal() raises (CryptoError also for an
    input of 2 GiB or more).
    """
    input_b = _native.path_arg(input_path, "input_path")
    output_b = _native.path_arg(output_path, "output_path")
    sender_b, recipient_b, subject_b, passphrase_b, hours, flag = _seal_args(
        sender, recipient, subject, passphrase, expires_hours, user_flag)
    status = lib.corvane_seal_file(sender_b, recipient_b, subject_b, input_b,
                                   passphrase_b, hours, flag, output_b)
    if status == Status.IO:
        raise io_error(input_b, output_b)
    check(status, crypto=CryptoError)


def open_file(input_path: PathArg, output_path: PathArg,
              passphrase: str | bytes | None = None) -> Header:
    """Opens the binary envelope file `input_path` (armored text is refused:
    use dearmor() and open()) and writes the message to `output_path`.
    Returns the authenticated header.

    Nothing is written before the message has been authenticated, and a
    failed write leaves no partial regular file behind. Raises CorvaneIOError
    (an OSError, as from seal_file) when a file cannot be read or written,
    and otherwise what open() raises.
    """
    input_b = _native.path_arg(input_path, "input_path")
    # An empty output path would make the library write to file descriptor 1.
    output_b = _native.path_arg(output_path, "output_path")
    passphrase_b = _native.passphrase_arg(passphrase)
    header = (ctypes.c_uint8 * HEADER_SIZE)()
    status = lib.corvane_open_file(input_b, passphrase_b, output_b, header)
    if status == Status.IO:
        raise io_error(input_b, output_b)
    if status == Status.INVALID:
        raise invalid_file(input_b)
    check(status)
    return parse_header(bytes(header))


# Tracebacks and reprs name the public module, not the private ones.
for _public in (AuthenticationError, CorvaneIOError, CryptoError, Error,
                ExpiredError, Header, InvalidEnvelopeError, KeygenError,
                Status):
    _public.__module__ = __name__
del _public
