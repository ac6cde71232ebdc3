# SPDX-License-Identifier: Apache-2.0
# seal, open and inspect: round trips, passphrases, header fields, refused
# arguments and envelopes, expiry and the golden envelope.
from __future__ import annotations

import ctypes
import doctest
from collections.abc import Callable
from datetime import datetime, timedelta, timezone

import pytest

import corvane
from support import (GOLDEN_HEADER, GOLDEN_MESSAGE,
                     GOLDEN_PASSPHRASE, MESSAGE, PASSPHRASE, SENDER_OFFSET,
                     TAG_OFFSET, sealed, with_expires_at)

ALL_BYTES = bytes(range(256))


@pytest.mark.parametrize("message", [
    pytest.param(b"", id="empty"),
    pytest.param(b"\0", id="one-zero-byte"),
    pytest.param(ALL_BYTES * 257, id="binary-65792"),
    pytest.param(bytearray(ALL_BYTES), id="bytearray"),
    pytest.param(memoryview(ALL_BYTES)[1:], id="memoryview-slice"),
    pytest.param(bytearray(), id="empty-bytearray"),
])
@pytest.mark.parametrize("passphrase", [None, PASSPHRASE])
def test_round_trip(message: bytes, passphrase: str | None) -> None:
    envelope = sealed(message, passphrase=passphrase)
    assert len(envelope) == corvane.HEADER_SIZE + len(message)
    opened = corvane.open(envelope, passphrase)
    assert opened.message == bytes(message)
    assert opened.header.message_length == len(message)


@pytest.mark.parametrize("sealed_with, opened_with, opens", [
    (PASSPHRASE, PASSPHRASE, True),
    (PASSPHRASE, PASSPHRASE.encode(), True),
    (PASSPHRASE, bytearray(PASSPHRASE.encode()), True),
    (PASSPHRASE, PASSPHRASE.upper(), False),
    (PASSPHRASE, None, False),
    (PASSPHRASE, "", False),
    ("pässwörd", "pässwörd".encode("utf-8"), True),
    ("pässwörd", "pässwörd".encode("latin-1"), False),
    (b"\xff\xfe not UTF-8", b"\xff\xfe not UTF-8", True),
    # Only the first 256 bytes take part in the key.
    ("p" * 256 + "tail", "p" * 256, True),
    ("p" * 256, "p" * 255, False),
    (None, None, True),
    (None, "", True),
    ("", None, True),
    (None, "anything", False),
])
def test_which_passphrase_opens(sealed_with: str | bytes | None,
                                opened_with: str | bytes | None,
                                opens: bool) -> None:
    envelope = sealed(passphrase=sealed_with)
    if opens:
        assert corvane.open(envelope, opened_with).message == MESSAGE
    else:
        with pytest.raises(corvane.AuthenticationError) as caught:
            corvane.open(envelope, opened_with)
        assert caught.value.status == corvane.Status.CRYPTO


# The library's clock, time(2): it reads the kernel's coarse clock, which
# just after a second begins can still say the one before while
# time.time() already says the new one.
_time = ctypes.CDLL(None).time
_time.restype = ctypes.c_int64
_time.argtypes = [ctypes.c_void_p]


def library_now() -> int:
    return int(_time(None))


@pytest.mark.parametrize("passphrase, user_flag, expires_hours, flags", [
    (None, False, 0, 0),
    ("", False, 0, 0),
    (PASSPHRASE, False, 1, corvane.FLAG_PASSPHRASE),
    (None, True, 24, corvane.FLAG_USER),
    (PASSPHRASE, True, 2**32 - 1,
     corvane.FLAG_PASSPHRASE | corvane.FLAG_USER),
])
def test_header_fields(passphrase: str | None, user_flag: bool,
                       expires_hours: int, flags: int) -> None:
    before = library_now()
    envelope = sealed(b"12345", sender="alice@example.org",
                      recipient="bob@example.org", subject="tonight",
                      passphrase=passphrase, user_flag=user_flag,
                      expires_hours=expires_hours)
    after = library_now()
    header = corvane.open(envelope, passphrase).header
    assert corvane.inspect(envelope) == header
    assert (header.sender, header.recipient, header.subject) == (
        "alice@example.org", "bob@example.org", "tonight")
    assert header.message_length == 5
    assert header.flags == flags
    assert header.passphrase_used == bool(flags & corvane.FLAG_PASSPHRASE)
    assert header.user_flag == user_flag
    assert before <= header.created_at <= after
    assert header.created.tzinfo is timezone.utc
    assert header.created == datetime.fromtimestamp(header.created_at,
                                                    timezone.utc)
    if expires_hours == 0:
        assert header.expires is None and header.expires_at == 0
        return
    assert header.expires_at == header.created_at + 3600 * expires_hours
    assert header.expires is not None
    assert header.expires.tzinfo is timezone.utc
    if expires_hours == 2**32 - 1:
        # Far past the year 9999: the datetime is clamped, the seconds not.
        assert header.expires == datetime.max.replace(tzinfo=timezone.utc)
    else:
        assert header.expires == header.created + timedelta(
            hours=expires_hours)


@pytest.mark.parametrize("field, text, stored", [
    ("sender", "s" * 127, "s" * 127),
    ("sender", "s" * 128, "s" * 127),
    ("recipient", "r" * 200, "r" * 127),
    ("subject", "t" * 255, "t" * 255),
    ("subject", "t" * 256, "t" * 255),
    # Two bytes a character: a cut at 127 or 255 bytes would split one.
    ("sender", "ü" * 64, "ü" * 63),
    ("subject", "é" * 200, "é" * 127),
    # Four bytes a character.
    ("recipient", "\N{BIRD}" * 32, "\N{BIRD}" * 31),
    ("subject", "", ""),
])
def test_header_texts_are_cut_at_a_character(field: str, text: str,
                                             stored: str) -> None:
    header = corvane.open(sealed(MESSAGE, **{field: text}), PASSPHRASE).header
    assert getattr(header, field) == stored


def test_foreign_header_bytes_read_as_replacement_characters() -> None:
    envelope = bytearray(sealed(sender="alice"))
    envelope[SENDER_OFFSET:SENDER_OFFSET + 6] = b"al\xffce\0"
    assert corvane.inspect(envelope).sender == "al\ufffdce"


@pytest.mark.parametrize("args, error", [
    ({"sender": "a\0b"}, ValueError),
    ({"recipient": "\0"}, ValueError),
    ({"subject": "tonight\0later"}, ValueError),
    ({"passphrase": "pass\0word"}, ValueError),
    ({"passphrase": b"\0"}, ValueError),
    ({"sender": "\udcff"}, UnicodeEncodeError),
    ({"expires_hours": -1}, ValueError),
    ({"expires_hours": 2**32}, ValueError),
    ({"expires_hours": True}, TypeError),
    ({"expires_hours": 1.5}, TypeError),
    ({"sender": b"alice"}, TypeError),
    ({"passphrase": 1234}, TypeError),
    ({"message": "text, not bytes"}, TypeError),
    ({"message": [1, 2, 3]}, TypeError),
    ({"message": memoryview(bytes(8))[::2]}, TypeError),
])
def test_seal_refuses(args: dict[str, object], error: type[Exception]) -> None:
    message = args.pop("message", MESSAGE)
    with pytest.raises(error):
        sealed(message, **args)  # type: ignore[arg-type]


def test_open_refuses_nul_in_passphrase() -> None:
    with pytest.raises(ValueError):
        corvane.open(sealed(), PASSPHRASE + "\0")


def mutate(envelope: bytes, offset: int, value: int | None = None) -> bytes:
    out = bytearray(envelope)
    out[offset] = out[offset] ^ 0x01 if value is None else value
    return bytes(out)


ENVELOPE = sealed(b"0123456789")

# What inspect (header only, unauthenticated) and open make of the same data.
REFUSALS = [
    ("sealed", ENVELOPE, None, None),
    ("empty", b"", corvane.InvalidEnvelopeError, corvane.InvalidEnvelopeError),
    ("759-bytes", ENVELOPE[:759], corvane.InvalidEnvelopeError,
     corvane.InvalidEnvelopeError),
    ("header-only", ENVELOPE[:760], None, corvane.InvalidEnvelopeError),
    ("ciphertext-cut", ENVELOPE[:-1], None, corvane.InvalidEnvelopeError),
    ("trailing-bytes", ENVELOPE + b"more", None, None),
    ("magic-first-byte", mutate(ENVELOPE, 0), corvane.InvalidEnvelopeError,
     corvane.InvalidEnvelopeError),
    ("magic-fifth-byte", mutate(ENVELOPE, 4, ord("2")),
     corvane.InvalidEnvelopeError, corvane.InvalidEnvelopeError),
    # Openers compare only the five magic letters; the zero after them is
    # authenticated like the rest of the header.
    ("magic-sixth-byte", mutate(ENVELOPE, 5), None,
     corvane.AuthenticationError),
    ("sender", mutate(ENVELOPE, SENDER_OFFSET), None,
     corvane.AuthenticationError),
    ("tag", mutate(ENVELOPE, TAG_OFFSET), None, corvane.AuthenticationError),
    ("ciphertext", mutate(ENVELOPE, len(ENVELOPE) - 1), None,
     corvane.AuthenticationError),
]


@pytest.mark.parametrize("data, inspect_error, open_error",
                         [pytest.param(*row[1:], id=row[0])
                          for row in REFUSALS])
def test_inspect_and_open_refuse(data: bytes,
                                 inspect_error: type[Exception] | None,
                                 open_error: type[Exception] | None) -> None:
    calls: list[tuple[Callable[..., object], tuple[object, ...],
                      type[Exception] | None]] = [
        (corvane.inspect, (data,), inspect_error),
        (corvane.open, (data, PASSPHRASE), open_error)]
    for function, args, error in calls:
        if error is None:
            function(*args)
            continue
        with pytest.raises(error) as caught:
            function(*args)
        assert isinstance(caught.value, corvane.Error)
        assert caught.value.status == (
            corvane.Status.INVALID if error is corvane.InvalidEnvelopeError
            else corvane.Status.CRYPTO)


def test_inspect_refuses_what_is_not_bytes() -> None:
    with pytest.raises(TypeError):
        corvane.inspect("CRVN1")  # type: ignore[arg-type]


@pytest.mark.parametrize("expires_at, passphrase, error", [
    (1, PASSPHRASE, corvane.ExpiredError),
    # Expiry is checked before the passphrase.
    (1, "wrong", corvane.ExpiredError),
    # A later expiry cannot be forged: expires_at is authenticated.
    (2**63, PASSPHRASE, corvane.AuthenticationError),
])
def test_expiry(expires_at: int, passphrase: str,
                error: type[Exception]) -> None:
    envelope = with_expires_at(sealed(expires_hours=1), expires_at)
    with pytest.raises(error):
        corvane.open(envelope, passphrase)
    assert corvane.inspect(envelope).expires_at == expires_at


def test_expired_error_names_its_status() -> None:
    with pytest.raises(corvane.ExpiredError) as caught:
        corvane.open(with_expires_at(sealed(), 1), PASSPHRASE)
    assert caught.value.status == corvane.Status.EXPIRED
    assert str(caught.value) == "the envelope has expired"


def test_golden_envelope(golden_envelope: bytes) -> None:
    opened = corvane.open(golden_envelope, GOLDEN_PASSPHRASE)
    assert opened.message == GOLDEN_MESSAGE
    assert opened.header == GOLDEN_HEADER
    assert corvane.inspect(golden_envelope) == GOLDEN_HEADER
    with pytest.raises(corvane.AuthenticationError):
        corvane.open(golden_envelope, "golden passphrase, sealed twice")


def test_opened_repr_leaves_the_message_out() -> None:
    opened = corvane.open(sealed(b"the secret itself"), PASSPHRASE)
    assert "the secret itself" not in repr(opened)


def test_keygen() -> None:
    public, secret = corvane.keygen()
    assert (len(public), len(secret)) == (corvane.PUBLIC_KEY_SIZE,
                                          corvane.SECRET_KEY_SIZE)
    assert corvane.keygen()[1] != secret


def test_package_example_runs() -> None:
    result = doctest.testmod(corvane)
    assert result.attempted and not result.failed


def test_version_is_the_loaded_library() -> None:
    assert corvane.version().startswith(corvane.__version__)

