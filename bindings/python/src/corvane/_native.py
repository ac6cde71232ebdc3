# SPDX-License-Identifier: Apache-2.0
# Loads libcorvane and libc's free, declares every function's C types, and
# moves bytes across: in without a silent cut, out wiped and freed.
from __future__ import annotations

import ctypes
import os
from collections.abc import Iterator
from contextlib import contextmanager

from ._errors import Error, Status, raise_for_status

#: Bytes-like objects the functions take for messages and envelopes.
Buffer = bytes | bytearray | memoryview

_u8_p = ctypes.POINTER(ctypes.c_uint8)
_status = ctypes.c_int32


def _load_library() -> ctypes.CDLL:
    name = os.environ.get("CORVANE_LIBRARY") or "libcorvane.so.1"
    try:
        return ctypes.CDLL(name)
    except OSError as e:
        # One line that says what to do, not a chain of two tracebacks.
        raise ImportError(
            f"corvane: cannot load {name!r}: {e} (install libcorvane1, or set "
            "CORVANE_LIBRARY to the library's path)") from None


def _declare(lib: ctypes.CDLL) -> None:
    c_char_p, c_void_p = ctypes.c_char_p, ctypes.c_void_p
    out_bytes = ctypes.POINTER(_u8_p)
    out_len = ctypes.POINTER(ctypes.c_uint64)
    table = {
        "corvane_version": (c_char_p, []),
        "corvane_keygen": (_status, [c_void_p, c_void_p]),
        "corvane_seal_envelope": (
            _status,
            [c_char_p, c_char_p, c_char_p, c_void_p, ctypes.c_uint64,
             c_char_p, ctypes.c_uint32, ctypes.c_int32, out_bytes, out_len],
        ),
        "corvane_open_envelope": (
            _status,
            [c_void_p, ctypes.c_uint64, c_char_p, c_void_p, out_bytes,
             out_len],
        ),
        "corvane_armor": (
            _status, [c_void_p, ctypes.c_uint64, ctypes.POINTER(c_void_p)]),
        "corvane_dearmor": (_status, [c_char_p, out_bytes, out_len]),
        "corvane_seal_file": (
            _status,
            [c_char_p, c_char_p, c_char_p, c_char_p, c_char_p,
             ctypes.c_uint32, ctypes.c_int32, c_char_p],
        ),
        "corvane_open_file": (
            _status, [c_char_p, c_char_p, c_char_p, c_void_p]),
    }
    for name, (restype, argtypes) in table.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


lib = _load_library()
_declare(lib)

# The library's buffers come from malloc(); they go back through libc's free,
# which the interpreter has already loaded.
_free = ctypes.CDLL(None).free
_free.restype = None
_free.argtypes = [ctypes.c_void_p]


def check(status: int, crypto: type[Error] | None = None) -> None:
    """Raises the exception for a failed status; returns on CORVANE_OK."""
    if status != Status.OK:
        raise_for_status(status, crypto)


def string_arg(value: str | bytes, what: str,
               errors: str = "strict") -> bytes:
    """A str (as UTF-8) or bytes argument passed as a C string, which a NUL
    would end early."""
    if isinstance(value, str):
        encoded = value.encode("utf-8", errors)
    elif isinstance(value, (bytes, bytearray)):
        encoded = bytes(value)
    else:
        raise TypeError(f"{what} must be str or bytes, not "
                        f"{type(value).__name__}")
    if b"\0" in encoded:
        raise ValueError(f"{what} contains a NUL byte")
    return encoded


def text_arg(value: str, what: str) -> bytes:
    """UTF-8 of a text argument, which must be a str."""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be str, not {type(value).__name__}")
    return string_arg(value, what)


def header_text_arg(value: str, what: str, size: int) -> bytes:
    """A header text cut to `size` bytes at a character boundary, so that what
    the library stores stays valid UTF-8."""
    encoded = text_arg(value, what)
    if len(encoded) > size:
        encoded = encoded[:size].decode("utf-8", "ignore").encode("utf-8")
    return encoded


def passphrase_arg(passphrase: str | bytes | None) -> bytes | None:
    """The passphrase as the library takes it: None or b"" for none."""
    return None if passphrase is None else string_arg(passphrase,
                                                      "passphrase")


def path_arg(path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
             what: str) -> bytes:
    """A file system path as bytes; empty or with a NUL it is refused."""
    encoded = os.fsencode(path)
    if not encoded:
        raise ValueError(f"{what} is empty")
    if b"\0" in encoded:
        raise ValueError(f"{what} contains a NUL byte")
    return encoded


@contextmanager
def buffer_arg(data: Buffer, what: str,
               wipe: bool = False) -> Iterator[tuple[int | bytes, int]]:
    """Yields a pointer argument and the length of a bytes-like object.

    bytes are passed in place. Anything else is copied into a ctypes buffer,
    wiped afterwards when `wipe` is set (the copy of a message).
    """
    if isinstance(data, bytes):
        yield data, len(data)
        return
    if not isinstance(data, (bytearray, memoryview)):
        raise TypeError(f"{what} must be bytes, bytearray or memoryview, "
                        f"not {type(data).__name__}")
    view = memoryview(data).cast("B")  # TypeError for a scattered view
    size = view.nbytes
    # The library requires a non-null pointer even for no bytes.
    copy = ((ctypes.c_uint8 * size).from_buffer_copy(view) if size else
            (ctypes.c_uint8 * 1)())
    try:
        yield ctypes.addressof(copy), size
    finally:
        if wipe:
            ctypes.memset(copy, 0, ctypes.sizeof(copy))


class OwnedBytes:
    """A malloc'd buffer the library handed out: read it, then release it.

    release() wipes the buffer first when it was made with wipe=True.
    """

    def __init__(self, wipe: bool = False) -> None:
        self.pointer = _u8_p()
        self.length = ctypes.c_uint64(0)
        self._wipe = wipe

    def take(self) -> bytes:
        """Copies the bytes out and releases the buffer."""
        try:
            return ctypes.string_at(self.pointer, self.length.value)
        finally:
            self.release()

    def release(self) -> None:
        if self.pointer:
            if self._wipe:
                ctypes.memset(self.pointer, 0, self.length.value)
            _free(self.pointer)
            self.pointer = _u8_p()


def take_text(pointer: ctypes.c_void_p) -> bytes:
    """Copies out and frees a zero-terminated text the library handed out."""
    try:
        return ctypes.string_at(pointer) if pointer.value else b""
    finally:
        _free(pointer)
