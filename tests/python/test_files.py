# SPDX-License-Identifier: Apache-2.0
# seal_file and open_file: paths of every kind, and the failures that leave
# no output behind.
from __future__ import annotations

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


@pytest.mark.parametrize("name", ["missing", "directory"])
def test_unreadable_input_is_an_os_error(tmp_path: Path, name: str) -> None:
    (tmp_path / "directory").mkdir()
    for call in (lambda: corvane.seal_file(tmp_path / name, tmp_path / "out",
                                           sender="a", recipient="b"),
                 lambda: corvane.open_file(tmp_path / name, tmp_path / "out")):
        with pytest.raises(OSError) as caught:
            call()
        assert isinstance(caught.value, corvane.CorvaneIOError)
        assert caught.value.status == corvane.Status.IO
        assert not (tmp_path / "out").exists()


def test_unwritable_output_is_an_os_error(tmp_path: Path) -> None:
    (tmp_path / "in").write_bytes(b"x")
    with pytest.raises(corvane.CorvaneIOError):
        corvane.seal_file(tmp_path / "in", tmp_path / "no-such-dir" / "out",
                          sender="a", recipient="b")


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
