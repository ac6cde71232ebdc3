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
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from chromium import chromium

PAGE = os.path.abspath(os.environ["CORVANE_PAGE"])
URL = "file://" + PAGE
TOOL = os.environ["CORVANE_TOOL"]
STRONG = "gijof-silos-derit-taval-letit-fitoz-besom-dikat"
HERE = os.path.dirname(os.path.abspath(__file__))
AXE = os.path.join(HERE, "..", "..", "web", "node_modules", "axe-core",
                   "axe.min.js")
# The two sizes every view is checked at: a desktop and a phone.
SIZES = [(1280, 1600), (390, 844)]


@pytest.fixture(scope="module")
def downloads(tmp_path_factory):
    return tmp_path_factory.mktemp("downloads")


@pytest.fixture(scope="module")
def browser(downloads):
    with chromium(downloads=str(downloads)) as driver:
        yield driver


@pytest.fixture
def page(browser):
    browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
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


def click_for_status(driver, button, status, *words):
    """Clicks `button` and returns the status it leads to, never one left by
    an earlier click: the status is emptied first."""
    driver.execute_script(
        "document.getElementById(arguments[0]).textContent = ''", status)
    element(driver, button).click()
    return wait_status(driver, status, *words)


def open_in_page(driver, passphrase, text=None, file=None):
    if text is not None:
        put(driver, "envelope-input", text)
    if file is not None:
        element(driver, "envelope-file").send_keys(str(file))
    field = element(driver, "open-passphrase")
    field.clear()
    field.send_keys(passphrase)
    return click_for_status(driver, "open-button", "open-status", "Opened",
                            "Cannot open")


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
    return click_for_status(driver, "seal-button", "seal-status", "Sealed",
                            "Cannot seal")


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
    # Named after the envelope file, less its extension.
    saved = downloads / "e"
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
    # Kept for the sender to copy.
    assert element(page, "seal-passphrase").get_attribute("value") == passphrase
    armored = element(page, "sealed-output").get_attribute("value")
    # The note before the block is on by default, and the tool reads past it.
    assert armored.startswith("This is a message sealed with Corvane."), armored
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
    # What was typed stays, selected and focused: typing replaces it, and
    # the refusal goes with it.
    assert page.execute_script(
        "const f = document.getElementById('open-passphrase');"
        "return [f.value, f.selectionStart, f.selectionEnd,"
        " document.activeElement === f]") == [STRONG + "x", 0, len(STRONG) + 1,
                                              True]
    page.switch_to.active_element.send_keys(STRONG)
    assert element(page, "open-passphrase").get_attribute("value") == STRONG
    assert text_of(page, "open-status") == ""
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
    # The refusal no longer holds once the form changed.
    assert text_of(page, "seal-status") == ""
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


def strength_after_typing(driver, passphrase):
    driver.execute_script(
        "document.getElementById('seal-strength').textContent = ''")
    put(driver, "seal-passphrase", passphrase)
    return wait_status(driver, "seal-strength", "Strong", "Rated", "Too easy")


# A row of each kind from tests/vectors/passphrase_verdicts.tsv, which the
# tool's tests and the module's run whole: the page shows the same verdict.
VERDICT_ROWS = [
    ("Kx9#mP2vL8qRt5Wz", "Strong"),
    ("Tr0ub4dor&3", "Too easy"),
    ("a long passphrase nobody will guess", "Rated"),
    ("1qaz2wsx3edc4rfv", "Too easy"),
    ("cobalt wrench oyster lantern quiver meadow", "Strong"),
]


def test_the_page_rates_passphrases_as_the_tool_does(page, work):
    element(page, "tab-seal").click()
    with open(os.path.join(HERE, "..", "vectors",
                           "passphrase_verdicts.tsv")) as table:
        shared = {row[2]: row[1] for row in
                  (line.rstrip("\n").split("\t", 2) for line in table
                   if not line.startswith("#"))}
    words = {"accept": "Strong", "warn": "Rated", "refuse": "Too easy"}
    for passphrase, shown in VERDICT_ROWS:
        assert words[shared[passphrase]] == shown, passphrase
        said = strength_after_typing(page, passphrase)
        assert said.startswith(shown), (passphrase, said)


def test_a_refusal_goes_once_a_passphrase_is_generated(page):
    fill_seal(page, "m", "password123")
    assert "too easy to guess" in seal_in_page(page)
    element(page, "seal-generate").click()
    assert text_of(page, "seal-status") == ""
    assert text_of(page, "seal-strength").startswith("Strong: 133 random bits")


@pytest.mark.parametrize("width,height", SIZES, ids=["desktop", "phone"])
def test_a_generated_passphrase_is_shown_whole_with_copy_and_show(
        page, width, height):
    emulate(page, width, height)
    element(page, "tab-seal").click()
    element(page, "seal-generate").click()
    field = element(page, "seal-passphrase")
    passphrase = field.get_attribute("value")
    assert page.execute_script(
        "const f = arguments[0]; return f.scrollWidth <= f.clientWidth",
        field), "the field cuts the passphrase"
    show = element(page, "seal-passphrase-show")
    assert field.get_attribute("type") == "text"
    assert show.get_attribute("aria-pressed") == "true"
    show.click()
    assert field.get_attribute("type") == "password"
    assert show.get_attribute("aria-pressed") == "false"
    show.click()
    assert field.get_attribute("type") == "text"
    status = click_for_status(page, "seal-passphrase-copy", "seal-status",
                              "Copied", "does not allow")
    assert status.startswith("Copied the passphrase"), status
    # What the clipboard holds, pasted where a user would paste it.
    target = element(page, "seal-message")
    target.click()
    target.send_keys(Keys.CONTROL, "v")
    assert target.get_attribute("value") == passphrase


def test_an_empty_passphrase_on_open_asks_for_it(page, work):
    put(page, "envelope-input", tool_seal(work, b"secret").decode())
    status = click_for_status(page, "open-button", "open-status", "Opened",
                              "Cannot open", "sealed with a passphrase")
    assert status == ("This envelope was sealed with a passphrase: type it in "
                      "the Passphrase field, then press Open."), status
    assert page.execute_script(
        "return document.activeElement.id") == "open-passphrase"
    assert open_in_page(page, STRONG).startswith("Opened")


def test_reply_sealed_answers_with_nothing_installed(page, work):
    text = tool_seal(work, b"Are the figures in?", subject="figures").decode()
    assert open_in_page(page, STRONG, text=text).startswith("Opened")
    element(page, "opened-reply").click()
    assert element(page, "seal-panel").is_displayed()
    assert element(page, "tab-seal").get_attribute("aria-selected") == "true"
    fields = {id_: element(page, id_).get_attribute("value")
              for id_ in ("seal-from", "seal-to", "seal-subject",
                          "seal-message")}
    assert fields == {"seal-from": "bob@example.org",
                      "seal-to": "alice@example.org",
                      "seal-subject": "Re: figures", "seal-message": ""}
    assert page.execute_script(
        "return document.activeElement.id") == "seal-message"
    element(page, "seal-message").send_keys("They are.")
    element(page, "seal-generate").click()
    passphrase = element(page, "seal-passphrase").get_attribute("value")
    assert seal_in_page(page).startswith("Sealed")
    armored = element(page, "sealed-output").get_attribute("value")
    assert tool_open(work, armored.encode(), passphrase) == b"They are."
    header = json.loads(tool("inspect", "--json", str(work / "sealed")).stdout)
    assert (header["sender"], header["recipient"], header["subject"]) == (
        "bob@example.org", "alice@example.org", "Re: figures")
    # A reply to a reply does not grow "Re: Re: ".
    element(page, "tab-open").click()
    assert open_in_page(page, passphrase, text=armored).startswith("Opened")
    element(page, "opened-reply").click()
    assert element(page, "seal-subject").get_attribute("value") == "Re: figures"


def saved_file(page, downloads, name):
    path = downloads / name
    WebDriverWait(page, 10).until(lambda d: path.exists())
    return path.read_bytes()


def test_saved_files_are_named_after_the_envelope_or_the_subject(
        page, work, downloads):
    (work / "report.pdf.crvn").write_bytes(
        tool_seal(work, b"%PDF", armor=False))
    assert open_in_page(page, STRONG,
                        file=work / "report.pdf.crvn").startswith("Opened")
    element(page, "opened-save").click()
    assert saved_file(page, downloads, "report.pdf") == b"%PDF"

    page.get(URL)
    text = tool_seal(work, b"q3", subject="Q3: figures/final..").decode()
    assert open_in_page(page, STRONG, text=text).startswith("Opened")
    element(page, "opened-save").click()
    assert saved_file(page, downloads, "Q3_ figures_final") == b"q3"

    # A sealed file: its name and the extension (a binary envelope, as a
    # file is sealed unless armored text is asked for), and back again.
    (work / "plan.txt").write_bytes(b"the plan\n")
    element(page, "tab-seal").click()
    fill_seal(page, "", STRONG)
    element(page, "seal-file").send_keys(str(work / "plan.txt"))
    assert element(page, "seal-binary").is_selected()
    assert not element(page, "seal-explain").is_enabled()
    assert seal_in_page(page).startswith("Sealed: a binary envelope")
    element(page, "sealed-save").click()
    envelope = saved_file(page, downloads, "plan.txt.crvn")
    assert tool_open(work, envelope, STRONG) == b"the plan\n"
    element(page, "seal-armored").click()
    assert seal_in_page(page).startswith("Sealed")
    element(page, "sealed-save").click()
    armored = saved_file(page, downloads, "plan.txt.asc")
    assert armored.startswith(b"This is a message sealed with Corvane.")
    assert tool_open(work, armored, STRONG) == b"the plan\n"


def test_the_tabs_are_a_tab_list_driven_by_the_keyboard(page):
    tabs = element(page, "tabs")
    assert tabs.get_attribute("role") == "tablist"
    first = element(page, "tab-open")
    first.send_keys(Keys.ARROW_RIGHT)
    assert page.execute_script("return document.activeElement.id") == "tab-seal"
    assert element(page, "tab-seal").get_attribute("aria-selected") == "true"
    assert element(page, "seal-panel").is_displayed()
    assert not element(page, "open-panel").is_displayed()
    assert first.get_attribute("tabindex") == "-1"
    element(page, "tab-seal").send_keys(Keys.HOME)
    assert page.execute_script("return document.activeElement.id") == "tab-open"
    element(page, "tab-open").send_keys(Keys.ARROW_LEFT)
    assert element(page, "tab-seal").get_attribute("aria-selected") == "true"
    # A ring that shows where the keyboard is.
    assert page.execute_script(
        "const s = getComputedStyle(document.activeElement);"
        "return [s.outlineStyle, parseFloat(s.outlineWidth) >= 2]") == [
            "solid", True]
    for status in ("open-status", "seal-status", "seal-strength"):
        assert element(page, status).get_attribute("role") == "status"


def emulate(driver, width, height):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1,
        "mobile": width < 600})


def axe_violations(driver):
    with open(AXE) as source:
        driver.execute_script(source.read())
    found = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document).then((r) => done(r.violations.map((v) =>"
        " v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '))),"
        " (e) => done(['axe failed: ' + e]));")
    return found


@pytest.mark.parametrize("width,height", SIZES, ids=["desktop", "phone"])
def test_no_accessibility_violations_on_any_view(page, work, width, height):
    emulate(page, width, height)
    text = tool_seal(work, b"figures").decode()
    views = {}
    views["open"] = axe_violations(page)
    assert "wrong passphrase" in open_in_page(page, "wrong", text=text)
    views["open, refused"] = axe_violations(page)
    assert open_in_page(page, STRONG, text=text).startswith("Opened")
    views["open, opened"] = axe_violations(page)
    element(page, "tab-seal").click()
    views["seal"] = axe_violations(page)
    fill_seal(page, "m", "password123")
    seal_in_page(page)
    views["seal, refused"] = axe_violations(page)
    element(page, "seal-generate").click()
    assert seal_in_page(page).startswith("Sealed")
    views["seal, sealed"] = axe_violations(page)
    assert {view: found for view, found in views.items() if found} == {}


def test_without_javascript_the_page_says_so():
    with chromium(javascript=False) as driver:
        driver.get(URL)
        notice = driver.find_element(By.TAG_NAME, "noscript")
        assert "needs JavaScript" in notice.text, notice.text
        assert not element(driver, "panels").is_displayed()
