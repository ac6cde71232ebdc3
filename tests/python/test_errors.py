# SPDX-License-Identifier: Apache-2.0
# The exception for each library status, and running out of memory for real.
from __future__ import annotations

import os
import pickle
import subprocess
import sys

import pytest

import corvane
from corvane._errors import raise_for_status

# status, exception class, other classes it is also, message
STATUSES = [
    (-1, corvane.CorvaneIOError, (OSError,), "file input or output failed"),
    (-2, corvane.AuthenticationError, (corvane.CryptoError,),
     "wrong passphrase, altered envelope or cipher failure"),
    (-3, corvane.KeygenError, (), "the random source failed"),
    (-4, corvane.ExpiredError, (), "the envelope has expired"),
    (-6, corvane.InvalidEnvelopeError, (ValueError,),
     "invalid argument or not an envelope"),
    (-7, corvane.AlgorithmError, (),
     "libcrypto offers no AES-256-GCM or SHA-256 (its configuration lacks "
     "them)"),
    (-8, corvane.Error, (), "unknown status"),
]


@pytest.mark.parametrize("status, cls, also, message", STATUSES)
def test_status_raises(status: int, cls: type[corvane.Error],
                       also: tuple[type[Exception], ...],
                       message: str) -> None:
    with pytest.raises(cls) as caught:
        raise_for_status(status)
    error = caught.value
    assert type(error) is cls
    assert isinstance(error, (corvane.Error, *also))
    assert all(isinstance(error, c) for c in also)
    assert (error.status, str(error)) == (status, message)
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.status, str(copy)) == (cls, status, message)


def test_out_of_memory_status_is_memory_error() -> None:
    with pytest.raises(MemoryError, match="^out of memory$"):
        raise_for_status(corvane.Status.NOMEM)


def test_crypto_status_while_sealing_is_no_authentication_error() -> None:
    with pytest.raises(corvane.CryptoError) as caught:
        raise_for_status(corvane.Status.CRYPTO, corvane.CryptoError)
    assert type(caught.value) is corvane.CryptoError


# The library's own allocation failing: the address space is capped just
# above what the interpreter holds, so the envelope buffer cannot be had.
OUT_OF_MEMORY = """
import resource, corvane
message = bytes(64 << 20)
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) << 10 for line in status
                if line.startswith("VmSize:"))
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (size + (16 << 20), hard))
try:
    corvane.seal(message, sender="a", recipient="b")
except MemoryError as e:
    print("MemoryError:", e)
"""


def test_library_out_of_memory_raises_memory_error() -> None:
    result = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY],
                            capture_output=True, text=True, env=os.environ,
                            check=True, timeout=60)
    assert result.stdout == "MemoryError: out of memory\n"


def test_io_error_pickles_with_its_file_and_errno() -> None:
    error = corvane.CorvaneIOError(-1, "m", 2, "No such file or directory",
                                   "in")
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.status, str(copy), copy.errno, copy.strerror,
            copy.filename) == (corvane.CorvaneIOError, -1, "m", 2,
                               "No such file or directory", "in")


def test_star_import_keeps_the_builtins() -> None:
    import builtins
    assert not set(corvane.__all__) & set(dir(builtins))
    assert all(hasattr(corvane, name) for name in corvane.__all__)


def test_import_without_the_library_fails_in_one_line(tmp_path) -> None:
    env = dict(os.environ, CORVANE_LIBRARY=str(tmp_path / "libmissing.so"))
    result = subprocess.run([sys.executable, "-c", "import corvane"],
                            capture_output=True, text=True, env=env,
                            timeout=60)
    assert result.returncode == 1
    assert result.stderr.count("Traceback") == 1
    last = result.stderr.splitlines()[-1]
    assert last.startswith("ImportError: corvane: cannot load ")
    assert last.endswith("(install libcorvane1, or set CORVANE_LIBRARY to "
                         "the library's path)")
