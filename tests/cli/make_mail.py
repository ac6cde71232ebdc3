#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Writes a mail or mailbox of the named kind to standard output, made by
# Python's own MIME writer from the sample envelopes in the current
# directory (sealed.asc, sealed.crv, nopass.crv), as mail programs send
# them.
import email.policy
import mailbox
import os
import sys
import tempfile
from email.message import EmailMessage

GREETING = "Grüße, Bob — hier ist der Umschlag, ça va ?\n\n"
CLOSING = "\nBis bald,\nÅsa\n"


def read(name, mode="rb"):
    with open(name, mode) as f:
        return f.read()


def message(subject):
    m = EmailMessage()
    m["From"] = "Åsa <asa@example.org>"
    m["To"] = "bob@example.org"
    m["Subject"] = subject
    return m


def armored():
    return read("sealed.asc", "r")


def text_body(cte):
    m = message("base64 text")
    m.set_content(GREETING + armored() + CLOSING, charset="utf-8", cte=cte)
    return m


def attachment(data, **kw):
    m = message("attached")
    m.set_content(GREETING + "see the attachment" + CLOSING)
    m.add_attachment(data, **kw)
    return m


def alternative(armor_in_text):
    m = message("alternative")
    text = GREETING + (armored() if armor_in_text else "see the HTML") + CLOSING
    m.set_content(text, charset="utf-8", cte="quoted-printable")
    m.add_alternative("<html><body><p>Gr&uuml;&szlig;e, Bob:</p><pre>" +
                      armored() + "</pre><p>&Aring;sa</p></body></html>\n",
                      subtype="html")
    return m


def forwarded():
    inner = message("the original")
    inner.set_content(GREETING + armored(), charset="utf-8", cte="base64")
    outer = message("Fwd: the original")
    outer.set_content("Forwarded below.\n")
    outer.add_attachment(inner)
    return outer


def mailbox_of_three():
    first = message("no envelope here")
    first.set_content("Just saying hello.\n")
    second = message("armored")
    second.set_content("Here it is:\n\n" + armored(), cte="7bit")
    third = attachment(read("nopass.crv"), maintype="application",
                       subtype="octet-stream", filename="nopass.crv")
    return [first, second, third]


def mailbox_without_envelope():
    first = message("hello")
    first.set_content("Just saying hello.\n")
    second = attachment(read("msg.bin"), maintype="application",
                        subtype="octet-stream", filename="msg.bin")
    third = message("alternative")
    third.set_content("plain words\n")
    third.add_alternative("<p>HTML words</p>\n", subtype="html")
    return [first, second, third]


def mailbox_with_unescaped_from_lines():
    first = message("hello")
    first.set_content("Just saying hello.\nFrom what I hear, it comes today.\n")
    second = message("armored")
    second.set_content("From me to you:\n" + armored(), cte="7bit")
    return [first, second, text_body("base64")]


def armored_lines():
    return armored().rstrip("\n").split("\n")


def html_only(html):
    m = message("html only")
    m.set_content(html, subtype="html", charset="utf-8", cte="quoted-printable")
    return m


def html_paragraphs():
    # Each line a paragraph, the blank one a paragraph of a no-break space;
    # '+' and '/' as numeric references, as some editors write them.
    lines = "".join(
        "<p>%s</p>\n" % (line.replace("+", "&#43;").replace("/", "&#x2F;")
                         if line else "&nbsp;") for line in armored_lines())
    return html_only("<html><body><p>Gr&uuml;&szlig;e, Bob:</p>\n" + lines +
                     "<p>&Aring;sa</p></body></html>\n")


def html_line_breaks():
    # As a webmail writes it: lines ended by <br>, each line a <div>, the
    # blank line a <div><br></div>.
    lines = "".join("<div>%s</div>" % (line or "<br>")
                    for line in armored_lines())
    return html_only('<div dir="ltr">Hi Bob,<br><br>' + lines +
                     "<br>Bye<br></div>\n")


def html_office():
    lines = "\n".join(
        '<p class=MsoNormal><span style="font-family:Consolas">%s'
        "<o:p></o:p></span></p>" % (line or "<o:p>&nbsp;</o:p>")
        for line in armored_lines())
    return html_only(
        '<html xmlns:o="urn:schemas-microsoft-com:office:office"><head>'
        '<meta http-equiv=Content-Type content="text/html; charset=utf-8">'
        "<style><!-- p.MsoNormal {margin:0cm;} --></style>"
        "<!--[if gte mso 9]><xml><o:shapedefaults/></xml><![endif]-->"
        "</head><body lang=DE><div class=WordSection1>"
        "<p class=MsoNormal>Hallo Bob,<o:p></o:p></p>\n" + lines +
        "</div></body></html>\n")


def html_pre():
    return html_only("<html><body><p>See:</p><pre>" + armored() +
                     "</pre></body></html>\n")


def quoted_reply():
    m = message("Re: the figures")
    quoted = "".join((("> " + line) if line else ">") + "\n"
                     for line in armored_lines())
    m.set_content("Thanks, see below.\n\nBob wrote:\n" + quoted, cte="8bit")
    return m


def declared_base64_but_plain():
    # A part that says base64 but holds the armor as it is, as a careless
    # script sends it.
    m = message("mislabelled")
    m.set_content(GREETING + armored(), cte="8bit")
    del m["Content-Transfer-Encoding"]
    m["Content-Transfer-Encoding"] = "base64"
    return m


def nested(depth):
    # The envelope in a text part under `depth` levels of multipart/mixed.
    from email.mime.multipart import MIMEMultipart
    from email.mime.text import MIMEText
    inner = MIMEText(armored())
    for _ in range(depth):
        outer = MIMEMultipart()
        outer.attach(inner)
        inner = outer
    for key, value in message("deep").items():
        inner[key] = value
    return inner


def non_envelope_block():
    m = message("a block of three bytes")
    m.set_content("Decode this:\n\n-----BEGIN CORVANE ENVELOPE-----\n\n"
                  "QUJD\n-----END CORVANE ENVELOPE-----\n", cte="7bit")
    return m


def many_parts(count):
    # `count` parts in one multipart, the last holding the armored envelope,
    # written out by hand: the MIME writer takes long over this many.
    head = ("From: asa@example.org\nTo: bob@example.org\nSubject: parts\n"
            "MIME-Version: 1.0\nContent-Type: multipart/mixed; "
            'boundary="b"\n\n')
    parts = "--b\n\nx\n" * (count - 1)
    return head + parts + "--b\n\n" + armored() + "--b--\n"


def mailbox_with_a_huge_message():
    # A first message larger than any mail, holding the armored envelope
    # after 64 MiB of text, then a usual one with the binary envelope.
    huge = ("From asa@example.org Thu Jan  1 00:00:00 1970\n"
            "From: asa@example.org\nSubject: huge\n\n" +
            ("x" * 1023 + "\n") * (64 * 1024) + armored())
    attached = attachment(read("nopass.crv"), maintype="application",
                          subtype="octet-stream", filename="nopass.crv")
    return (huge + "\nFrom asa@example.org Thu Jan  1 00:00:00 1970\n" +
            attached.as_string(policy=email.policy.default))


def build(kind):
    if kind == "mbox_with_huge_message":
        return mailbox_with_a_huge_message()
    if kind.startswith("parts_"):
        return many_parts(int(kind[len("parts_"):]))
    if kind == "declared_base64_but_plain":
        return declared_base64_but_plain()
    if kind.startswith("nested_"):
        return nested(int(kind[len("nested_"):]))
    if kind == "non_envelope_block":
        return non_envelope_block()
    if kind == "short_magic_attachment":
        return attachment(b"CRVN1\0short", maintype="application",
                          subtype="octet-stream", filename="short.crv")
    if kind == "html_paragraphs":
        return html_paragraphs()
    if kind == "html_line_breaks":
        return html_line_breaks()
    if kind == "html_office":
        return html_office()
    if kind == "html_pre":
        return html_pre()
    if kind == "quoted_reply":
        return quoted_reply()
    if kind == "base64_text":
        return text_body("base64")
    if kind == "qp_text":
        return text_body("quoted-printable")
    if kind == "binary_attachment":
        return attachment(read("sealed.crv"), maintype="application",
                          subtype="octet-stream", filename="sealed.crv")
    if kind == "armored_attachment":
        return attachment(read("sealed.asc"), maintype="text",
                          subtype="plain", filename="sealed.asc",
                          cte="base64")
    if kind == "large_attachment":
        return attachment(read("large.crv"), maintype="application",
                          subtype="octet-stream", filename="large.crv")
    if kind == "attachment_with_trailing_bytes":
        return attachment(read("sealed.crv") + b"junk",
                          maintype="application", subtype="octet-stream",
                          filename="sealed.crv")
    if kind == "alternative_text_and_html":
        return alternative(True)
    if kind == "alternative_html_only":
        return alternative(False)
    if kind == "no_envelope":
        return attachment(read("msg.bin"), maintype="application",
                          subtype="octet-stream", filename="msg.bin")
    if kind == "forwarded":
        return forwarded()
    if kind == "mbox":
        return mailbox_of_three()
    if kind == "mbox_without_envelope":
        return mailbox_without_envelope()
    if kind == "mbox_unescaped_from":
        return mailbox_with_unescaped_from_lines()
    raise SystemExit("unknown kind " + kind)


def main():
    kind = sys.argv[1]
    crlf = len(sys.argv) > 2 and sys.argv[2] == "crlf"
    policy = email.policy.SMTP if crlf else email.policy.default
    built = build(kind)
    if isinstance(built, str):
        sys.stdout.write(built)
        return
    if isinstance(built, list):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "mbox")
            box = mailbox.mbox(path)
            for m in built:
                box.add(m)
            box.flush()
            box.close()
            data = read(path)
            if kind == "mbox_unescaped_from":
                # As a writer that does not escape "From " in bodies.
                data = data.replace(b"\n>From ", b"\nFrom ")
            sys.stdout.buffer.write(data)
        return
    sys.stdout.buffer.write(built.as_bytes(policy=policy))


main()
