# SPDX-License-Identifier: Apache-2.0
# What the binding's tests share: the golden envelope's known contents and
# helpers that seal a sample envelope and rewrite header fields.
from __future__ import annotations

import struct
from datetime import datetime, timezone
from pathlib import Path

import corvane

DATA = Path(__file__).resolve().parents[1] / "data"

# How tests/data/golden.envelope was sealed (see tests/core/envelope_test.cc).
GOLDEN_PASSPHRASE = "golden passphrase, sealed once"
GOLDEN_MESSAGE = b"The golden envelope: every build opens this."
GOLDEN_HEADER = corvane.Header(
    sender="golden-sender@example.org",
    recipient="golden-recipient@example.org",
    subject="golden envelope",
    created=datetime(2026, 12, 22, 11, 52, 15, tzinfo=timezone.utc),
    expires=None,
    passphrase_used=True,
    user_flag=True,
    message_length=len(GOLDEN_MESSAGE),
    flags=corvane.FLAG_PASSPHRASE | corvane.FLAG_USER,
    created_at=1797940335,
    expires_at=0,
)

PASSPHRASE = "correct horse battery staple"
MESSAGE = b"north gate, nine"

# Offsets of the header fields the tests rewrite.
SENDER_OFFSET = 8
EXPIRES_AT_OFFSET = 528
TAG_OFFSET = 740


def sealed(message: bytes = MESSAGE, **kwargs: object) -> bytes:
    """An envelope from alice to bob, sealed with PASSPHRASE by default."""
    args: dict[str, object] = {"sender": "alice@example.org",
                               "recipient": "bob@example.org",
                               "subject": "tonight", "passphrase": PASSPHRASE}
    args.update(kwargs)
    return corvane.seal(message, **args)  # type: ignore[arg-type]


def with_expires_at(envelope: bytes, expires_at: int) -> bytes:
    """The envelope with its (authenticated) expires_at field rewritten."""
    out = bytearray(envelope)
    struct.pack_into("<Q", out, EXPIRES_AT_OFFSET, expires_at)
    return bytes(out)
