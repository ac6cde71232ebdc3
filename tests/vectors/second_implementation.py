#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# A second implementation of the format, written from docs/format.md alone,
# run over every vector: the document is complete when this passes.
# Usage: second_implementation.py VECTOR_DIR
import hashlib
import os
import sys

try:
    from cryptography.exceptions import InvalidTag
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
except ImportError:
    print("python3-cryptography is not installed (scripts/deps installs it)")
    sys.exit(77)  # skipped

SEAL_TABLE = bytes.fromhex(
    "defc5dce6d3c342a1e4d31b8b7da36e4e8a6381f2dbc71d75c0126827663f50d"
    "99e6ca89badb25e518a04e036eb6395a8083ee7dcba2571ddc02223e86fa7813"
    "245015e354ccfb41e0308737df40067948679ee19a93555b1407d88b746194c2"
    "6a2366bb4f35a532f6a1b34a92f07c9591aaffd4b43d1690a898f25e4c179b27"
    "e7d0f100adc8b584d272c0fd431977c77346b93af7fe7a29cf59bd44eb6fc6be"
    "218ac91cc308e9dd4baf0f2ea4042b8d6297ac2f0e1b64ab96d98feaf9499c65")
KEYGEN_TABLE = bytes.fromhex(
    "2c283bdcf899c174595a43bd44aeb2714c5cb4377feb5f9c45aae26f55935b5e"
    "7b97140de60317731b86b53853dd319d02daeebe08cf5d1f9af9fffe336e6abb"
    "6ce78222a396f3d6547de8ca25db0504f2af1351d94e35e56836193ff71d8c0e"
    "70a620904f1827c710798fb3951250c47521c63261b7a7d3a8d880faad9491ac"
    "72e915c81ef02b47b8ec8bcdc3c2071a161c417eb07a69b178d501d1988d813e"
    "39ce63d285fb844087a4ba0ae38ec5309ee1e409ef0fa96092c92d11769fa023")
LABEL = b"corvane/envelope/content-key/aes-256"
ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
BEGIN = b"-----BEGIN CORVANE ENVELOPE-----"
END = b"-----END CORVANE ENVELOPE-----"


def expand(seed, table):
    r = seed[0] ^ seed[1] ^ 0x5A
    out = bytearray(192)
    for j in range(192):
        m = table[(r + j) % 192] ^ seed[j % len(seed)]
        addend = 0x1D if m & 1 else 0x2B if m & 2 else 0
        out[j] = (table[j] + addend) % 256
    w = (r * 0x3B) % 256
    for j in range(192):
        b = out[j]
        t = ((4 * b) ^ (b >> 1) ^ r) % 3
        b = (b + 1) % 256 if t == 1 else (b - 1) % 256 if t == 2 else b
        out[j] = b ^ w
    return bytes(out)


def derive(block, passphrase):
    p = b"" if passphrase is None else passphrase.split(b"\0")[0][:256]
    return hashlib.sha256(block[:32] + p + LABEL).digest()


def text_field(field):
    return field.split(b"\0")[0]


def seal(sender, recipient, subject, message, passphrase, hours, user_flag,
         created, draw):
    assert len(message) <= 2**31 - 1
    h = bytearray(760)
    h[0:6] = b"CRVN1\0"
    flags = (1 if passphrase else 0) | (2 if user_flag != 0 else 0)
    h[6:8] = flags.to_bytes(2, "little")
    h[8:8 + len(sender[:127])] = sender[:127]
    h[136:136 + len(recipient[:127])] = recipient[:127]
    h[264:264 + len(subject[:255])] = subject[:255]
    h[520:528] = created.to_bytes(8, "little")
    expires = (created + 3600 * hours) % 2**64 if hours else 0
    h[528:536] = expires.to_bytes(8, "little")
    h[536:728] = expand(draw[:32], SEAL_TABLE)
    h[728:740] = draw[32:44]
    key = derive(bytes(h[536:568]), passphrase)
    sealed = AESGCM(key).encrypt(bytes(h[728:740]), message, bytes(h[0:732]))
    h[740:756] = sealed[-16:]
    h[756:760] = len(message).to_bytes(4, "little")
    return bytes(h) + sealed[:-16]


def open_envelope(e, passphrase, now):
    if len(e) < 760 or e[0:5] != b"CRVN1":
        return "invalid", None
    expires = int.from_bytes(e[528:536], "little")
    if expires != 0 and expires < now:
        return "expired", None
    key = derive(e[536:568], passphrase)
    n = int.from_bytes(e[756:760], "little")
    if len(e) - 760 < n:
        return "invalid", None
    if n > 2**31 - 1:
        return "crypto", None
    try:
        m = AESGCM(key).decrypt(e[728:740], e[760:760 + n] + e[740:756],
                                e[0:732])
    except InvalidTag:
        return "crypto", None
    return "success", m


def b64encode(data):
    out = bytearray()
    for i in range(0, len(data), 3):
        g = data[i:i + 3]
        v = int.from_bytes(g + b"\0" * (3 - len(g)), "big")
        chars = [ALPHABET[(v >> s) & 63] for s in (18, 12, 6, 0)]
        for k in range(3 - len(g)):
            chars[3 - k] = ord("=")
        out += bytes(chars)
    return bytes(out)


def b64decode(s):
    if len(s) % 4:
        return None
    p = (s[-1:] == b"=") + (s[-2:-1] == b"=") if len(s) >= 2 else 0
    n = 3 * len(s) // 4 - p
    out = bytearray()
    for i in range(0, len(s), 4):
        v = 0
        for c in s[i:i + 4]:
            v = v * 64 + (0 if c == ord("=") else ALPHABET.index(c))
        out += v.to_bytes(3, "big")
    return bytes(out[:n])


# The bidirectional controls, and the characters that show as nothing or
# break the line (zero-width, separators, other invisible format ones).
BIDI = {0x061C, 0x200E, 0x200F} | set(range(0x202A, 0x202F)) | set(
    range(0x2066, 0x206A))
INVISIBLE = {0x00AD, 0x180E, 0xFEFF} | set(range(0x200B, 0x200E)) | set(
    range(0x2028, 0x202A)) | set(range(0x2060, 0x2070)) | set(
        range(0xFFF9, 0xFFFC)) | set(range(0xE0000, 0xE0080))


def unit(text, i):
    """The character at i: its length and whether it is terminal-unsafe."""
    c = text[i]
    if c < 0x80:
        return 1, c < 0x20 or c == 0x7F
    n = 2 if 0xC2 <= c <= 0xDF else 3 if 0xE0 <= c <= 0xEF else (
        4 if 0xF0 <= c <= 0xF4 else 0)
    try:
        cp = ord(text[i:i + n].decode("utf-8")) if n else None
    except UnicodeDecodeError:
        cp = None
    if cp is None:
        return 1, c <= 0x9F
    return n, cp <= 0x9F or cp in BIDI or cp in INVISIBLE


def readable(text):
    out = bytearray()
    d = 0
    i = 0
    while i < len(text):
        n, unsafe = unit(text, i)
        d = d + 1 if text[i] == ord("-") else 0
        dash = d == 5
        if dash:
            d = 0
        out += b" " * n if unsafe or dash else text[i:i + n]
        i += n
    return bytes(out)


def armor(e):
    body = b64encode(e)
    lines = b"".join(body[i:i + 64] + b"\n" for i in range(0, len(body), 64))
    return (BEGIN + b"\n"
            b"Version: Corvane 1.0 (Loomward-v2 Radix-3 ML-KEM-768)\n"
            b"Multipliers: 0\n"
            b"Sender: " + readable(text_field(e[8:136])) + b"\n"
            b"Recipient: " + readable(text_field(e[136:264])) + b"\n"
            b"Subject: " + readable(text_field(e[264:520])) + b"\n\n" +
            lines + END + b"\n")


def dearmor(t):
    t = t.split(b"\0")[0]
    e = t.find(END)
    if e < 0:
        return None
    b = t.find(BEGIN)
    if b < 0 or b >= e:
        return None
    start = -1
    for sep in (b"\n\n", b"\r\n\r\n"):
        at = t.find(sep, b)
        if 0 <= at < e:
            start = at + len(sep)
            break
    line = t.find(b"\n", b)
    while start < 0 and 0 <= line < e:
        lf = t.find(b"\n", line + 1)
        if lf < 0 or lf >= e:
            break
        if not t[line + 1:lf].lstrip(b" \t>").rstrip(b" \t\r"):
            start = lf + 1
        line = lf
    if start < 0:
        return None
    kept = bytes(c for c in t[start:e] if c in ALPHABET or c == ord("="))
    return b64decode(kept)


def parse(data):
    fields = {}
    at = 0
    while True:
        lf = data.index(b"\n", at)
        line = data[at:lf].decode()
        at = lf + 1
        if not line:
            return fields, data[at:]
        key, _, value = line.partition(":")
        fields[key] = value[1:] if value.startswith(" ") else value


def passphrase_of(f):
    if "passphrase" in f:
        return f["passphrase"].encode()
    if "passphrase-hex" in f:
        return bytes.fromhex(f["passphrase-hex"])
    return None


def check(f, body):
    kind = f.get("kind", "open")
    hx = lambda k: bytes.fromhex(f[k])
    if kind == "open":
        e = body
        if f.get("armored") == "yes":
            e = dearmor(body)
        if e is None:
            result, m = "invalid", None
        else:
            result, m = open_envelope(e, passphrase_of(f), int(f["now"]))
        if result != f["expect"]:
            return "gives " + result
        if m is not None and hashlib.sha256(m).hexdigest() != f[
                "message-sha256"]:
            return "wrong message"
    elif kind == "seal":
        e = seal(hx("sender-hex"), hx("recipient-hex"), hx("subject-hex"),
                 hx("message-hex"), passphrase_of(f), int(f["expiry-hours"]),
                 int(f["user-flag"]), int(f["created"]), hx("random-hex"))
        if e != body:
            return "different envelope"
    elif kind == "armor":
        if armor(hx("envelope-hex")) != body:
            return "different text"
    elif kind == "dearmor":
        e = dearmor(body)
        if (e is not None) != (f["expect"] == "success"):
            return "gives " + ("success" if e is not None else "invalid")
        if e is not None and hashlib.sha256(e).hexdigest() != f[
                "envelope-sha256"]:
            return "different envelope"
    elif kind == "expand":
        table = SEAL_TABLE if f["table"] == "seal" else KEYGEN_TABLE
        if expand(hx("seed-hex"), table) != body:
            return "different expansion"
    elif kind == "derive":
        if derive(hx("block-hex"), passphrase_of(f)) != body:
            return "different key"
    else:
        return "unknown kind " + kind
    return None


def main():
    directory = sys.argv[1]
    names = sorted(n for n in os.listdir(directory) if n.endswith(".vector"))
    failed = 0
    for name in names:
        with open(os.path.join(directory, name), "rb") as file:
            fields, body = parse(file.read())
        problem = check(fields, body)
        if problem:
            print(f"{name}: {problem}")
            failed += 1
    print(f"{len(names) - failed} of {len(names)} vectors pass")
    return 1 if failed or not names else 0


if __name__ == "__main__":
    sys.exit(main())
