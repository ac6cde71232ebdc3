# SPDX-License-Identifier: Apache-2.0
# The one-file page in headless Chromium, driven as a user would drive it,
# with the corvane tool on the other side of every envelope.
#   CORVANE_PAGE=corvane.html CORVANE_TOOL=corvane python3 -m pytest browser_test.py
import email.message
import email.policy
import json
import os
import subprocess

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from chromium import chromium

PAGE = os.path.abspath(os.environ["CORVANE_PAGE"])
URL = "file://" + PAGE
TOOL = os.environ["CORVANE_TOOL"]
STRONG = "gijof-silos-derit-taval-letit-fitoz-besom-dikat"


@pytest.fixture(scope="module")
def downloads(tmp_path_factory):
    return tmp_path_factory.mktemp("downloads")


@pytest.fixture(scope="module")
def browser(downloads):
    with chromium(downloads=str(downloads)) as driver:
        yield driver


@pytest.fixture
def page(browser):
    browser.get(URL)
    WebDriverWait(browser, 10).until(
        lambda d: d.find_element(By.ID, "panels").is_displayed())
    return browser


@pytest.fixture
def work(tmp_path):
    return tmp_path


def tool(*args):
    return subprocess.run([TOOL, *args], capture_output=True, check=False)


def tool_seal(work, message, sender="alice@example.org",
              recipient="bob@example.org", subject="figures",
              passphrase=STRONG, armor=True):
    (work / "message").write_bytes(message)
    (work / "pass").write_text(passphrase + "\n")
    run = tool("seal", "--from", sender, "--to", recipient, "--subject",
               subject, "--passphrase-file", str(work / "pass"),
               *(["-a"] if armor else []), str(work / "message"))
    assert run.returncode == 0, run.stderr
    return run.stdout


def tool_open(work, envelope, passphrase):
    (work / "sealed").write_bytes(envelope)
    (work / "pass").write_text(passphrase + "\n")
    out = work / "opened"
    run = tool("open", "--passphrase-file", str(work / "pass"), "-o",
               str(out), str(work / "sealed"))
    assert run.returncode == 0, run.stderr
    return out.read_bytes()


def element(driver, id_):
    return driver.find_element(By.ID, id_)


def text_of(driver, id_):
    return driver.execute_script(
        "return document.getElementById(arguments[0]).textContent", id_)


def put(driver, id_, value):
    """Sets a field as a paste would, with the events a paste fires."""
    driver.execute_script(
        "const e = document.getElementById(arguments[0]);"
        "e.value = arguments[1];"
        "e.dispatchEvent(new Event('input', {bubbles: true}));", id_, value)


def wait_status(driver, id_, *words):
    WebDriverWait(driver, 20).until(
        lambda d: any(w in text_of(d, id_) for w in words))
    return text_of(driver, id_)


def open_in_page(driver, passphrase, text=None, file=None):
    if text is not None:
        put(driver, "envelope-input", text)
    if file is not None:
        element(driver, "envelope-file").send_keys(str(file))
    element(driver, "open-passphrase").send_keys(passphrase)
    element(driver, "open-button").click()
    return wait_status(driver, "open-status", "Opened", "Cannot open")


def fill_seal(driver, message, passphrase, sender="alice@example.org",
              recipient="bob@example.org", subject="from the page", hours=0):
    element(driver, "tab-seal").click()
    element(driver, "seal-from").send_keys(sender)
    element(driver, "seal-to").send_keys(recipient)
    put(driver, "seal-subject", subject)
    put(driver, "seal-message", message)
    put(driver, "seal-hours", str(hours))
    if passphrase is not None:
        element(driver, "seal-passphrase").send_keys(passphrase)


def seal_in_page(driver):
    element(driver, "seal-button").click()
    return wait_status(driver, "seal-status", "Sealed", "Cannot seal")


OPEN_INPUTS = [
    ("pasted armored text", "text"),
    ("a binary envelope file", "binary"),
    ("a whole mail as a .eml file", "mail"),
    ("a quoted-printable mail pasted", "quoted-printable"),
    ("a mail with the envelope attached", "attachment"),
]


def mail(body=None, cte=None, attachment=None):
    made = email.message.EmailMessage()
    made["From"] = "alice@example.org"
    made["To"] = "bob@example.org"
    made["Subject"] = "figures"
    made.set_content(body or "Hi Bob,\n\nthe figures are attached.\n", cte=cte)
    if attachment is not None:
        made.add_attachment(attachment, maintype="application",
                            subtype="octet-stream", filename="figures.crvn")
    return made.as_bytes(policy=email.policy.SMTP)


@pytest.mark.parametrize("name,form", OPEN_INPUTS, ids=[c[0] for c in OPEN_INPUTS])
def test_opens_what_the_tool_sealed(page, work, name, form):
    message = "Grüße, Bob:\nthe figures are in.\n".encode()
    kwargs = {}
    if form == "text":
        kwargs["text"] = tool_seal(work, message).decode()
    elif form == "binary":
        (work / "e.crvn").write_bytes(tool_seal(work, message, armor=False))
        kwargs["file"] = work / "e.crvn"
    elif form == "mail":
        (work / "mail.eml").write_bytes(
            b"From: alice@example.org\r\nTo: bob@example.org\r\n"
            b"Subject: figures\r\nContent-Type: text/plain\r\n\r\n"
            b"Hi Bob,\r\n\r\n" +
            tool_seal(work, message).replace(b"\n", b"\r\n") +
            b"\r\n-- \r\nAlice\r\n")
        kwargs["file"] = work / "mail.eml"
    elif form == "quoted-printable":
        armored = "Hi Bob,\n\n" + tool_seal(work, message).decode()
        kwargs["text"] = mail(armored, cte="quoted-printable").decode()
        assert "=3D" in kwargs["text"]
    else:
        (work / "mail.eml").write_bytes(
            mail(attachment=tool_seal(work, message, armor=False)))
        kwargs["file"] = work / "mail.eml"
    status = open_in_page(page, STRONG, **kwargs)
    assert status.startswith("Opened"), status
    assert text_of(page, "opened-sender") == "alice@example.org"
    assert text_of(page, "opened-recipient") == "bob@example.org"
    assert text_of(page, "opened-subject") == "figures"
    assert text_of(page, "opened-message") == message.decode()
    assert "Protected by a passphrase" in text_of(page, "opened-protection")
    assert element(page, "open-passphrase").get_attribute("value") == ""


def test_save_gives_the_exact_bytes_of_a_binary_message(page, work, downloads):
    message = bytes(range(256)) * 4
    (work / "e.crvn").write_bytes(tool_seal(work, message, armor=False))
    assert open_in_page(page, STRONG, file=work / "e.crvn").startswith("Opened")
    assert text_of(page, "opened-message").startswith("[not text: 1024 bytes")
    element(page, "opened-save").click()
    saved = downloads / "message"
    WebDriverWait(page, 10).until(lambda d: saved.exists())
    assert saved.read_bytes() == message


def test_the_tool_opens_what_the_page_sealed(page, work):
    message = "one line\nand <another>\n"
    fill_seal(page, message, None, hours=24)
    element(page, "seal-generate").click()
    passphrase = element(page, "seal-passphrase").get_attribute("value")
    words = passphrase.split("-")
    assert len(words) == 8 and all(len(w) == 5 for w in words), passphrase
    status = seal_in_page(page)
    assert status.startswith("Sealed"), status
    assert "Warning" not in status
    assert element(page, "seal-passphrase").get_attribute("value") == ""
    armored = element(page, "sealed-output").get_attribute("value")
    assert tool_open(work, armored.encode(), passphrase) == message.encode()
    run = tool("inspect", "--json", str(work / "sealed"))
    header = json.loads(run.stdout)
    assert header["sender"] == "alice@example.org", header
    assert header["subject"] == "from the page", header


def test_a_wrong_passphrase_shows_nothing_but_the_error(page, work):
    text = tool_seal(work, b"secret").decode()
    status = open_in_page(page, STRONG + "x", text=text)
    assert "wrong passphrase, or the envelope was altered" in status, status
    assert not element(page, "opened").is_displayed()
    for field in ("sender", "recipient", "subject", "message"):
        assert text_of(page, "opened-" + field) == ""
    assert element(page, "open-passphrase").get_attribute("value") == ""
    # An altered body gives the same answer, and a good open afterwards
    # still works.
    lines = text.split("\n")
    lines[9] = ("B" if lines[9][0] == "A" else "A") + lines[9][1:]
    assert "wrong passphrase" in open_in_page(page, STRONG, text="\n".join(lines))
    assert open_in_page(page, STRONG, text=text).startswith("Opened")


def test_a_damaged_block_says_where_and_what(page, work):
    lines = ["Hi,", ""] + tool_seal(work, b"m").decode().split("\n")
    lines[10] = lines[10][1:]
    status = open_in_page(page, STRONG, text="\n".join(lines))
    assert ("the armored block at line 3 does not decode: its body holds "
            "1015 base64 characters, not a multiple of 4") in status, status


HOSTILE = {
    "sender": '<img src=x onerror="window.pwned=1">',
    "recipient": "bob&lt;@example.org</dd><b>",
    "subject": "<script>window.pwned=2</script>",
    "message": '<b>bold</b><script>window.pwned=3</script>\n'
               '<iframe src="javascript:window.pwned=4"></iframe>',
}


def test_hostile_texts_are_shown_as_text(page, work):
    text = tool_seal(work, HOSTILE["message"].encode(),
                     sender=HOSTILE["sender"], recipient=HOSTILE["recipient"],
                     subject=HOSTILE["subject"]).decode()
    assert open_in_page(page, STRONG, text=text).startswith("Opened")
    for field, value in HOSTILE.items():
        assert text_of(page, "opened-" + field) == value
    assert page.execute_script(
        "return window.pwned === undefined && "
        "document.querySelectorAll('#opened img, #opened b, #opened script,"
        " #opened iframe').length === 0")


MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                      "web", "corvane.js")


def module_seal(work, **fields):
    """An envelope sealed by the module, which, like the library, takes
    header texts the tool and the page refuse to write."""
    script = ("const c = await import(process.argv[1]);"
              "const f = JSON.parse(process.argv[2]);"
              "const e = await c.seal({...f, message: 'm', passphrase: null});"
              "process.stdout.write(c.armor(e));")
    run = subprocess.run(["node", "--input-type=module", "-e", script,
                          "file://" + os.path.abspath(MODULE),
                          json.dumps(fields)],
                         capture_output=True, check=False, cwd=work)
    assert run.returncode == 0, run.stderr
    return run.stdout.decode()


def test_reordering_and_control_characters_in_header_texts_are_shown_escaped(
        page, work):
    text = module_seal(work, sender="alice\u202egpj.exe",
                       recipient="bob\u2066@example.org",
                       subject="report \u009b2J\u200f")
    assert open_in_page(page, "", text=text).startswith("Opened")
    assert text_of(page, "opened-sender") == "alice\\u202Egpj.exe"
    assert text_of(page, "opened-recipient") == "bob\\u2066@example.org"
    assert text_of(page, "opened-subject") == "report \\u009B2J\\u200F"


def test_a_weak_passphrase_is_refused_then_sealed_anyway(page, work):
    fill_seal(page, "weak", "password123")
    status = seal_in_page(page)
    assert "too easy to guess" in status, status
    assert element(page, "sealed-output").get_attribute("value") == ""
    # Refused, not used: the passphrase stays for a second try.
    assert element(page, "seal-passphrase").get_attribute("value") == "password123"
    element(page, "seal-allow-weak").click()
    status = seal_in_page(page)
    assert status.startswith("Sealed") and "easy to guess" in status, status
    armored = element(page, "sealed-output").get_attribute("value")
    assert tool_open(work, armored.encode(), "password123") == b"weak"


def test_the_page_requests_nothing_but_itself(page, work):
    # The log so far holds the browser's own start; a new load of the page
    # and a whole round of use are what is checked.
    page.get_log("performance")
    page.get_log("browser")
    page.get(URL)
    text = tool_seal(work, b"network check").decode()
    assert open_in_page(page, STRONG, text=text).startswith("Opened")
    fill_seal(page, "network check", None)
    element(page, "seal-generate").click()
    assert seal_in_page(page).startswith("Sealed")
    requested = set()
    for entry in page.get_log("performance"):
        event = json.loads(entry["message"])["message"]
        if event["method"] == "Network.requestWillBeSent":
            requested.add(event["params"]["request"]["url"])
    assert requested == {URL}, requested
    problems = [e["message"] for e in page.get_log("browser")
                if e["level"] in ("SEVERE", "WARNING")]
    assert problems == [], problems
    assert page.execute_script(
        "return document.cookie === '' && localStorage.length === 0 && "
        "sessionStorage.length === 0")


def test_without_javascript_the_page_says_so():
    with chromium(javascript=False) as driver:
        driver.get(URL)
        notice = driver.find_element(By.TAG_NAME, "noscript")
        assert "needs JavaScript" in notice.text, notice.text
        assert not element(driver, "panels").is_displayed()
