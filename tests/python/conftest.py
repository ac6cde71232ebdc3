# SPDX-License-Identifier: Apache-2.0
# Fixtures of the binding's tests: the committed golden envelope and armor.
from __future__ import annotations

import pytest

from support import DATA


@pytest.fixture(scope="session")
def golden_envelope() -> bytes:
    return (DATA / "golden.envelope").read_bytes()


@pytest.fixture(scope="session")
def golden_armor() -> str:
    return (DATA / "golden.armor").read_text(encoding="ascii")
