#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Writes a hostile search input of about SIZE MiB for scripts/bench-peers.
#
#   search_inputs.py KIND SIZE_MIB ARMORED_ENVELOPE OUT
#
# KIND "blocks": small armored blocks, each a distinct envelope (the one
# given with its last eight bytes numbered), a line of text between them.
# KIND "markers": bare begin-marker lines with no empty line or end marker,
# then the one envelope. A "mail-" prefix wraps the text as a base64
# attachment of a mail.
import base64
import sys
from email.message import EmailMessage

BEGIN = "-----BEGIN CORVANE ENVELOPE-----"
END = "-----END CORVANE ENVELOPE-----"


def lines64(data):
    text = base64.b64encode(data).decode()
    return "".join(text[i:i + 64] + "\n" for i in range(0, len(text), 64))


def main():
    kind, size_mib, armored_path, out_path = sys.argv[1:5]
    target = int(size_mib) << 20
    with open(armored_path) as f:
        armored = f.read()
    head, rest = armored.split("\n\n", 1)
    envelope = base64.b64decode("".join(rest.split(END)[0].split()))
    mail = kind.startswith("mail-")
    kind = kind.removeprefix("mail-")
    pieces = []
    size = 0
    if kind == "blocks":
        n = 0
        while size < target:
            numbered = envelope[:-8] + n.to_bytes(8, "little")
            piece = head + "\n\n" + lines64(numbered) + END + "\ntext\n"
            pieces.append(piece)
            size += len(piece)
            n += 1
    elif kind == "markers":
        line = BEGIN + "\n"
        count = max(0, (target - len(armored)) // len(line))
        pieces.append(line * count)
        pieces.append(armored)
    else:
        sys.exit("search_inputs.py: KIND is blocks, markers, mail-blocks or "
                 "mail-markers")
    text = "".join(pieces)
    if mail:
        m = EmailMessage()
        m["From"] = "alice@example.org"
        m["To"] = "bob@example.org"
        m["Subject"] = "attached"
        m.set_content("see the attachment\n")
        m.add_attachment(text.encode(), maintype="text", subtype="plain",
                         filename="envelopes.txt")
        with open(out_path, "wb") as f:
            f.write(m.as_bytes())
    else:
        with open(out_path, "w") as f:
            f.write(text)


main()
