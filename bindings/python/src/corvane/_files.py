# SPDX-License-Identifier: Apache-2.0
# Why a file function failed, which the library's status alone does not say:
# the file at fault and the system's error, found by looking at the files.
from __future__ import annotations

import builtins
import errno
import os
import stat

from ._errors import CorvaneIOError, InvalidEnvelopeError, Status, status_text
from ._header import HEADER_SIZE, invalid_envelope

_Cause = tuple[int | None, str]


def _system(number: int) -> _Cause:
    return number, os.strerror(number)


def _input_cause(path: bytes) -> _Cause | None:
    """Why `path` cannot be read as a regular file, or None if it can."""
    try:
        # Not blocking on a fifo without a writer.
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as e:
        return e.errno, e.strerror
    try:
        mode = os.fstat(fd).st_mode
    finally:
        os.close(fd)
    if stat.S_ISDIR(mode):
        return _system(errno.EISDIR)
    if not stat.S_ISREG(mode):
        return None, "not a regular file"
    return None


def _output_cause(path: bytes) -> _Cause | None:
    """Why no file can be put in place at `path`, or None if nothing shows."""
    directory = os.path.dirname(path) or b"."
    try:
        if not stat.S_ISDIR(os.stat(directory).st_mode):
            return _system(errno.ENOTDIR)
        if os.path.isdir(path):
            return _system(errno.EISDIR)
        space = os.statvfs(directory)
    except OSError as e:
        return e.errno, e.strerror
    if space.f_flag & os.ST_RDONLY:
        return _system(errno.EROFS)
    if not os.access(directory, os.W_OK | os.X_OK):
        return _system(errno.EACCES)
    if space.f_bavail == 0:
        return _system(errno.ENOSPC)
    return None


def io_error(input_path: bytes, output_path: bytes) -> CorvaneIOError:
    """The error for CORVANE_ERR_IO from a call that read `input_path` and
    wrote `output_path`, naming the file at fault and the system's error."""
    text = status_text(Status.IO)
    for verb, path, cause in (("read", input_path, _input_cause),
                              ("write", output_path, _output_cause)):
        found = cause(path)
        if found is not None:
            number, reason = found
            name = os.fsdecode(path)
            return CorvaneIOError(Status.IO,
                                  f"{text}: cannot {verb} {name!r}: {reason}",
                                  number, reason, name)
    # A failure that left no trace: a read error, a full disk since freed.
    return CorvaneIOError(
        Status.IO, f"{text}: reading {os.fsdecode(input_path)!r} or writing "
        f"{os.fsdecode(output_path)!r} failed")


def invalid_file(path: bytes) -> InvalidEnvelopeError:
    """The error for CORVANE_ERR_INVALID from opening the file `path`,
    saying what is wrong with the envelope in it."""
    try:
        with builtins.open(path, "rb") as f:
            return invalid_envelope(f.read(HEADER_SIZE),
                                    os.fstat(f.fileno()).st_size)
    except OSError:
        return InvalidEnvelopeError(Status.INVALID)
