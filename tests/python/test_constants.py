# SPDX-License-Identifier: Apache-2.0
# The binding's constants against the macros of the C header they mirror.
from __future__ import annotations

import re
from pathlib import Path

import pytest

import corvane

HEADER = Path(__file__).resolve().parents[2] / "include" / "corvane.h"

# binding name, macro
MIRRORED = [
    ("HEADER_SIZE", "CORVANE_HEADER_SIZE"),
    ("PUBLIC_KEY_SIZE", "CORVANE_PUBLIC_KEY_SIZE"),
    ("SECRET_KEY_SIZE", "CORVANE_SECRET_KEY_SIZE"),
    ("MAX_MESSAGE_LEN", "CORVANE_MAX_MESSAGE_LEN"),
    ("PASSPHRASE_COUNTED_LEN", "CORVANE_PASSPHRASE_COUNTED_LEN"),
    ("MAX_PASSPHRASE_LEN", "CORVANE_MAX_PASSPHRASE_LEN"),
    ("SENDER_MAX_LEN", "CORVANE_SENDER_MAX_LEN"),
    ("RECIPIENT_MAX_LEN", "CORVANE_RECIPIENT_MAX_LEN"),
    ("SUBJECT_MAX_LEN", "CORVANE_SUBJECT_MAX_LEN"),
    ("FLAG_PASSPHRASE", "CORVANE_FLAG_PASSPHRASE"),
    ("FLAG_USER", "CORVANE_FLAG_USER"),
    ("MAGIC", "CORVANE_MAGIC"),
]


DEFINES: dict[str, str] = dict(re.findall(
    r"^#define (CORVANE_[A-Z_]+) (.+)$", HEADER.read_text(encoding="ascii"),
    re.MULTILINE))


def macro_value(name: str) -> int | bytes:
    """A macro of one number, string, or other such macro's name."""
    text = DEFINES[name]
    if text.startswith('"'):
        return text.strip('"').encode("ascii")
    if text in DEFINES:
        return macro_value(text)
    return int(text.strip("()"), 0)


@pytest.mark.parametrize("name, macro", MIRRORED)
def test_constant_is_the_header_macro(name: str, macro: str) -> None:
    assert getattr(corvane, name) == macro_value(macro)
    assert name in corvane.__all__
