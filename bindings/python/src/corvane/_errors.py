# SPDX-License-Identifier: Apache-2.0
# The library's status codes and the exception raised for each of them.
from __future__ import annotations

import enum
from typing import NoReturn


class Status(enum.IntEnum):
    """The library's status codes (CORVANE_OK, CORVANE_ERR_* in corvane.h)."""

    OK = 0
    IO = -1
    CRYPTO = -2
    KEYGEN = -3
    EXPIRED = -4
    NOMEM = -5
    INVALID = -6
    ALGORITHM = -7


# corvane_status_text, which the header defines inline and the library does
# not export: the same phrases, so that messages read alike in C and Python.
_TEXTS: dict[int, str] = {
    Status.OK: "success",
    Status.IO: "file input or output failed",
    Status.CRYPTO: "wrong passphrase, altered envelope or cipher failure",
    Status.KEYGEN: "the random source failed",
    Status.EXPIRED: "the envelope has expired",
    Status.NOMEM: "out of memory",
    Status.INVALID: "invalid argument or not an envelope",
    Status.ALGORITHM: ("libcrypto offers no AES-256-GCM or SHA-256 (its "
                       "configuration lacks them)"),
}


def status_text(status: int) -> str:
    """The library's short English phrase for a status."""
    return _TEXTS.get(status, "unknown status")


class Error(Exception):
    """A call into the library failed. `status` is the library's status code
    (a Status member, or a plain int for a value this binding does not know).
    """

    status: int

    def __init__(self, status: int, message: str | None = None) -> None:
        super().__init__(message if message is not None else
                         status_text(status))
        try:
            self.status = Status(status)
        except ValueError:
            self.status = status

    def __reduce__(self) -> tuple[type[Error], tuple[int, str]]:
        return (type(self), (int(self.status), str(self)))


class CorvaneIOError(Error, OSError):
    """A file could not be opened, sized, read or written (CORVANE_ERR_IO).

    Also an OSError. The library reports no cause, so the binding looks at
    the files after the failure: `filename` is the file it found at fault
    (None when it found none), `errno` and `strerror` the system's error for
    it where there is one, and the message says all of them.
    """

    def __init__(self, status: int, message: str | None = None,
                 errno: int | None = None, strerror: str | None = None,
                 filename: str | bytes | None = None) -> None:
        super().__init__(status, message)
        self.errno = errno
        self.strerror = strerror
        self.filename = filename

    # OSError's own str() would rebuild the text from errno and filename.
    __str__ = Exception.__str__

    def __reduce__(self) -> tuple[type[Error], tuple[object, ...]]:
        return (type(self), (int(self.status), str(self), self.errno,
                             self.strerror, self.filename))


class CryptoError(Error):
    """The cipher or the digest failed (CORVANE_ERR_CRYPTO while sealing)."""


class AuthenticationError(CryptoError):
    """Opening failed the authentication check: a wrong passphrase, an
    altered or forged envelope, or a failing cipher (CORVANE_ERR_CRYPTO)."""


class KeygenError(Error):
    """The random source failed (CORVANE_ERR_KEYGEN)."""


class ExpiredError(Error):
    """The envelope's expiry time has passed (CORVANE_ERR_EXPIRED)."""


class InvalidEnvelopeError(Error, ValueError):
    """Not an envelope: too short, the wrong magic, a ciphertext cut short, or
    no readable armored block (CORVANE_ERR_INVALID). Also a ValueError."""


class AlgorithmError(Error):
    """libcrypto offers no AES-256-GCM or SHA-256: its configuration lacks
    them (CORVANE_ERR_ALGORITHM)."""


_CLASSES: dict[int, type[Error]] = {
    Status.IO: CorvaneIOError,
    Status.CRYPTO: AuthenticationError,
    Status.KEYGEN: KeygenError,
    Status.EXPIRED: ExpiredError,
    Status.INVALID: InvalidEnvelopeError,
    Status.ALGORITHM: AlgorithmError,
}


def raise_for_status(status: int,
                     crypto: type[Error] | None = None) -> NoReturn:
    """Raises what a failed status means: MemoryError for CORVANE_ERR_NOMEM,
    else an Error subclass (`crypto` in place of AuthenticationError where
    the call authenticates nothing)."""
    if status == Status.NOMEM:
        raise MemoryError(status_text(status))
    cls = _CLASSES.get(status, Error)
    if status == Status.CRYPTO and crypto is not None:
        cls = crypto
    raise cls(status)
