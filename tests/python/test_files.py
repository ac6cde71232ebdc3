# SPDX-License-Identifier: Apache-2.0
# seal_file and open_file: paths of every kind, and the failures that leave
# no output behind.
from __future__ import annotations

import errno
import os
from collections.abc import Callable
from pathlib import Path
from typing import Any

import pytest

import corvane
from support import PASSPHRASE, sealed, with_expires_at

MESSAGE = bytes(range(256)) * 3


@pytest.mark.parametrize("as_path", [
    pytest.param(Path, id="pathlib"),
    pytest.param(str, id="str"),
    pytest.param(os.fsencode, id="bytes"),
])
def test_round_trip(tmp_path: Path,
                    as_path: Callable[[Path], Any]) -> None:
    source, envelope, opened = (tmp_path / name for name in
                                ("minutes.txt", "minutes.crvn", "opened.txt"))
    source.write_bytes(MESSAGE)
    corvane.seal_file(as_path(source), as_path(envelope),
                      sender="alice@example.org", recipient="bob@example.org",
                      subject="minutes", passphrase=PASSPHRASE,
                      expires_hours=24, user_flag=True)
    sealed_bytes = envelope.read_bytes()
    assert corvane.open(sealed_bytes, PASSPHRASE).message == MESSAGE
    header = corvane.open_file(as_path(envelope), as_path(opened), PASSPHRASE)
    assert opened.read_bytes() == MESSAGE
    assert header == corvane.inspect(sealed_bytes)
    assert (header.subject, header.user_flag, header.message_length) == (
        "minutes", True, len(MESSAGE))


def test_empty_file_round_trip(tmp_path: Path) -> None:
    (tmp_path / "empty").write_bytes(b"")
    corvane.seal_file(tmp_path / "empty", tmp_path / "sealed",
                      sender="a", recipient="b")
    corvane.open_file(tmp_path / "sealed", tmp_path / "opened")
    assert (tmp_path / "opened").read_bytes() == b""


def write_envelope(path: Path, data: bytes) -> Path:
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("envelope, passphrase, error", [
    (sealed(), "wrong", corvane.AuthenticationError),
    (with_expires_at(sealed(), 1), PASSPHRASE, corvane.ExpiredError),
    (sealed()[:100], PASSPHRASE, corvane.InvalidEnvelopeError),
    (corvane.armor(sealed()).encode(), PASSPHRASE,
     corvane.InvalidEnvelopeError),
])
def test_open_file_refuses(tmp_path: Path, envelope: bytes, passphrase: str,
                           error: type[Exception]) -> None:
    source = write_envelope(tmp_path / "in.crvn", envelope)
    with pytest.raises(error):
        corvane.open_file(source, tmp_path / "out", passphrase)
    assert not (tmp_path / "out").exists()


# input, output, the file named, its errno and the reason in the message;
# "in" holds an envelope, "directory" is one.
IO_FAILURES = [
    pytest.param("missing", "out", "missing", errno.ENOENT,
                 "No such file or directory", id="input missing"),
    pytest.param("directory", "out", "directory", errno.EISDIR,
                 "Is a directory", id="input a directory"),
    pytest.param("/dev/null", "out", "/dev/null", None, "not a regular file",
                 id="input a device"),
    pytest.param("in", "no-such-dir/out", "no-such-dir/out", errno.ENOENT,
                 "No such file or directory", id="output directory missing"),
    pytest.param("in", "in/out", "in/out", errno.ENOTDIR, "Not a directory",
                 id="output under a file"),
    pytest.param("in", "directory", "directory", errno.EISDIR,
                 "Is a directory", id="output a directory"),
]


@pytest.mark.parametrize("input_path, output_path, name, number, reason",
                         IO_FAILURES)
def test_io_failure_names_the_file_and_the_error(
        tmp_path: Path, monkeypatch: pytest.MonkeyPatch, input_path: str,
        output_path: str, name: str, number: int | None, reason: str) -> None:
    monkeypatch.chdir(tmp_path)
    write_envelope(tmp_path / "in", sealed())
    (tmp_path / "directory").mkdir()
    verb = "read" if name == input_path else "write"
    for call in (lambda: corvane.seal_file(input_path, output_path,
                                           sender="a", recipient="b"),
                 lambda: corvane.open_file(input_path, output_path,
                                           PASSPHRASE)):
        with pytest.raises(OSError) as caught:
            call()
        error = caught.value
        assert isinstance(error, corvane.CorvaneIOError)
        assert (error.status, error.filename, error.errno, error.strerror) == (
            corvane.Status.IO, name, number, reason)
        assert str(error) == (f"file input or output failed: cannot {verb} "
                              f"{name!r}: {reason}")
        assert not (tmp_path / "out").exists()


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes anywhere")
def test_io_failure_in_a_read_only_directory(tmp_path: Path) -> None:
    (tmp_path / "in").write_bytes(b"x")
    (tmp_path / "locked").mkdir(mode=0o500)
    with pytest.raises(corvane.CorvaneIOError) as caught:
        corvane.seal_file(tmp_path / "in", tmp_path / "locked" / "out",
                          sender="a", recipient="b")
    assert caught.value.errno == errno.EACCES


# What open() and open_file() say of an envelope the library refuses as
# invalid: the message names the fault the bytes show.
CUT = sealed()
INVALID = [
    pytest.param(CUT[:-3], "the envelope is truncated: its header announces "
                 f"{len(CUT) - 760} message bytes, {len(CUT) - 763} are "
                 "present", id="cut"),
    pytest.param(CUT[:760], "the envelope is truncated: its header announces "
                 f"{len(CUT) - 760} message bytes, 0 are present",
                 id="header only"),
    pytest.param(CUT[:100], "100 bytes, fewer than the 760 of a header",
                 id="short"),
    pytest.param(b"X" + CUT[1:], "wrong magic", id="magic"),
    pytest.param(corvane.armor(CUT).encode(), "armored text, not a binary "
                 "envelope: read it with dearmor(), then open()", id="armor"),
]


@pytest.mark.parametrize("envelope, fault", INVALID)
def test_invalid_envelope_says_what_is_wrong(tmp_path: Path, envelope: bytes,
                                             fault: str) -> None:
    source = write_envelope(tmp_path / "in.crvn", envelope)
    expected = f"invalid argument or not an envelope: {fault}"
    for call in (lambda: corvane.open(envelope, PASSPHRASE),
                 lambda: corvane.open(bytearray(envelope), PASSPHRASE),
                 lambda: corvane.open_file(source, tmp_path / "out",
                                           PASSPHRASE)):
        with pytest.raises(corvane.InvalidEnvelopeError) as caught:
            call()
        assert str(caught.value) == expected


@pytest.mark.parametrize("input_path, output_path", [
    ("in\0put", "out"),
    ("in", "out\0put"),
    # The library would write the message to file descriptor 1.
    ("in", ""),
    ("", "out"),
])
def test_paths_refused(tmp_path: Path, monkeypatch: pytest.MonkeyPatch,
                       input_path: str, output_path: str) -> None:
    monkeypatch.chdir(tmp_path)
    write_envelope(tmp_path / "in", sealed())
    with pytest.raises(ValueError):
        corvane.open_file(input_path, output_path, PASSPHRASE)
    with pytest.raises(ValueError):
        corvane.seal_file(input_path, output_path, sender="a", recipient="b")
    assert not (tmp_path / "out").exists()
