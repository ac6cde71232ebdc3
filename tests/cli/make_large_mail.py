#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Writes a mail or mailbox over 16 MiB of the named kind to standard output,
# its MIME written out by hand so that each byte is where the case needs it,
# from the envelopes in the current directory (sealed.asc, sealed.crv, and
# those a case makes: marker.crv, empty.crv, cut.asc, big.asc).
import base64
import sys

FILLER = ("f" * 63 + "\n") * (17 * 2**20 // 64)
BOUNDARY = "=-=cut=-="


def read(name):
    with open(name, "rb") as f:
        return f.read()


def b64_lines(data):
    text = base64.b64encode(data).decode()
    return "".join(text[i:i + 76] + "\n" for i in range(0, len(text), 76))


def text_part(text, subtype="plain", charset="utf-8"):
    return (f"Content-Type: text/{subtype}; charset={charset}\n"
            "Content-Transfer-Encoding: 8bit\n\n" + text)


def encoded_part(data, content_type):
    return (f"Content-Type: {content_type}\n"
            "Content-Transfer-Encoding: base64\n\n" + b64_lines(data))


def attachment(data):
    return encoded_part(data, "application/octet-stream; name=e.crv")


def mail(parts, headers="From: a@example.org\nTo: b@example.org\n"):
    """A multipart/mixed mail of the filler text and then `parts`."""
    body = "".join(f"--{BOUNDARY}\n{p}\n" for p in [text_part(FILLER)] + parts)
    return (headers + "MIME-Version: 1.0\n"
            f'Content-Type: multipart/mixed; boundary="{BOUNDARY}"\n\n'
            f"{body}--{BOUNDARY}--\n")


def armor():
    return read("sealed.asc").decode()


def html_utf16(bom, charset):
    html = "<html><body><pre>" + read("big.asc").decode() + "</pre></body></html>\n"
    data = html.encode("utf-16-le")
    return encoded_part((b"\xff\xfe" if bom else b"") + data,
                        "text/html" + (f"; charset={charset}" if charset else ""))


def dash_lines(n):
    """A message of `n` lines starting with "--": its three boundary lines,
    the armor's two marker lines, and the rest in its text."""
    return text_part("--not a boundary\n" * (n - 5) + "\n" + armor())


KINDS = {
    # The last message is header fields alone, ending in a lone CR.
    "mbox_last_headers_end_in_cr": lambda: (
        "From a@example.org Mon Jan  4 01:00:00 2027\nSubject: one\n\n" +
        FILLER + "\nFrom b@example.org Mon Jan  4 01:00:00 2027\n"
        "Subject: two\r\n\r"),
    "html_armor_last": lambda: mail(
        [text_part("<html><body><p>Hi</p><pre>" + armor(), "html")]),
    "html_parts_40_then_armor": lambda: mail(
        [text_part("<p>part</p>", "html") for _ in range(40)] +
        [text_part(armor())]),
    "html_stray_end_tag_first": lambda: mail(
        [text_part("</p><pre>" + armor() + "</pre>\n", "html")]),
    "attached_marker_subject": lambda: mail([attachment(read("marker.crv"))]),
    "attached_empty_message": lambda: mail([attachment(read("empty.crv"))]),
    "attached_twice": lambda: mail(
        [attachment(read("sealed.crv")), attachment(read("sealed.crv"))]),
    "attached_with_extra_bytes": lambda: mail(
        [attachment(read("sealed.crv") + b"abcd")]),
    "damaged_in_one_part": lambda: mail(
        [text_part("Hi,\n\n" + read("cut.asc").decode())]),
    "damaged_in_two_parts": lambda: mail(
        [text_part("Hi,\n\n" + read("cut.asc").decode()),
         text_part("Again:\n" + read("cut.asc").decode())]),
    "utf16_html_with_bom": lambda: mail([html_utf16(True, None)]),
    "utf16_html_with_bom_and_charset": lambda: mail(
        [html_utf16(True, "utf-16")]),
    "utf16_html_by_charset": lambda: mail([html_utf16(False, "utf-16le")]),
    "dash_lines_20000": lambda: mail([dash_lines(20000)]),
    "dash_lines_20001": lambda: mail([dash_lines(20001)]),
}

sys.stdout.buffer.write(KINDS[sys.argv[1]]().encode())
