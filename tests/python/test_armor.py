# SPDX-License-Identifier: Apache-2.0
# armor and dearmor: the golden armored text, round trips, armored blocks
# inside mail, and texts refused.
from __future__ import annotations

from collections.abc import Callable

import pytest

import corvane
from support import (GOLDEN_MESSAGE, GOLDEN_PASSPHRASE, MESSAGE, PASSPHRASE,
                     sealed)


def test_golden_armor(golden_envelope: bytes, golden_armor: str) -> None:
    assert corvane.armor(golden_envelope) == golden_armor
    assert corvane.dearmor(golden_armor) == golden_envelope
    assert corvane.open(corvane.dearmor(golden_armor.encode()),
                        GOLDEN_PASSPHRASE).message == GOLDEN_MESSAGE


@pytest.mark.parametrize("wrap", [
    pytest.param(lambda text: text, id="alone"),
    pytest.param(lambda text: text.encode(), id="bytes"),
    pytest.param(lambda text: "From: alice\n\nHello Bob,\n\n" + text +
                 "\n-- \nAlice\n", id="inside-a-mail"),
    pytest.param(lambda text: text.replace("\n", "\r\n"), id="crlf"),
    pytest.param(lambda text: "Grüße \udcff\n" + text,
                 id="surrogate-escaped-text-before"),
    pytest.param(lambda text: "".join(
        ("> " + line if line else ">") + "\n"
        for line in text.splitlines()), id="quoted-reply"),
    pytest.param(lambda text: "".join(
        "    " + line + " \t\r\n" for line in text.splitlines()),
                 id="indented-trailing-blanks-crlf"),
])
def test_round_trip(wrap: Callable[[str], str | bytes]) -> None:
    envelope = sealed(bytes(range(256)), subject="Grüße")
    text = corvane.armor(envelope)
    assert "Subject: Grüße\n" in text
    assert corvane.dearmor(wrap(text)) == envelope


@pytest.mark.parametrize("text, error", [
    ("", corvane.InvalidEnvelopeError),
    ("no armored block here", corvane.InvalidEnvelopeError),
    ("-----BEGIN CORVANE ENVELOPE-----\n\nQ1JWTjEA\n",
     corvane.InvalidEnvelopeError),
    # C would see only the text before the NUL.
    ("\0" + corvane.armor(sealed()), ValueError),
    (b"\0", ValueError),
    (1234, TypeError),
])
def test_dearmor_refuses(text: object, error: type[Exception]) -> None:
    with pytest.raises(error):
        corvane.dearmor(text)  # type: ignore[arg-type]


def test_armor_refuses_less_than_a_header() -> None:
    with pytest.raises(corvane.InvalidEnvelopeError):
        corvane.armor(sealed()[:corvane.HEADER_SIZE - 1])


def test_armor_of_a_bytearray_opens() -> None:
    envelope = sealed()
    text = corvane.armor(bytearray(envelope))
    assert corvane.open(corvane.dearmor(text), PASSPHRASE).message == MESSAGE
