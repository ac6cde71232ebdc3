# SPDX-License-Identifier: Apache-2.0
# The page beside the tool on the same files: seal and open of random
# messages, binary and armored, each timed from the click to the result
# the page shows (the tool: the whole command), with the longest time the
# page's thread was busy meanwhile (how long it could not answer a click).
# Prints one table.
#   bench_page.py PAGE TOOL SIZE_MIB...
import os
import subprocess
import sys
import tempfile
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from chromium import chromium

PASSPHRASE = "siguh-supom-lugur-fohaf-togad-keruz-hakid-varag"
RUNS = 3


def best(times):
    return min(times)


def tool_times(tool, work, message):
    pass_file = os.path.join(work, "pass")
    envelope = {"binary": os.path.join(work, "e.crvn"),
                "armored": os.path.join(work, "e.asc")}
    seal = {form: ["seal", "--from", "a", "--to", "b", "--passphrase-file",
                   pass_file, "-o", path, message] +
            (["-a"] if form == "armored" else [])
            for form, path in envelope.items()}
    opened = os.path.join(work, "opened")
    times = {}
    for form in envelope:
        for step, args in (("seal", seal[form]),
                           ("open", ["open", "--passphrase-file", pass_file,
                                     "-o", opened, envelope[form]])):
            runs = []
            for _ in range(RUNS):
                start = time.perf_counter()
                subprocess.run([tool, *args], check=True)
                runs.append(time.perf_counter() - start)
            times[(step, form)] = best(runs)
    return times, envelope


def page_times(driver, url, message, envelope):
    by_id = lambda id_: driver.find_element(By.ID, id_)

    def click_until(button, status, word):
        driver.execute_script(
            "document.getElementById(arguments[0]).textContent = '';"
            "window.longest = 0;"
            "new PerformanceObserver((list) => { for (const e of list.getEntries())"
            " window.longest = Math.max(window.longest, e.duration); })"
            ".observe({type: 'longtask'});", status)
        start = time.perf_counter()
        by_id(button).click()
        WebDriverWait(driver, 600, poll_frequency=0.01).until(
            lambda d: d.execute_script(
                "const t = document.getElementById(arguments[0]).textContent;"
                "return t.startsWith(arguments[1]) || t.startsWith('Cannot')",
                status, word))
        took = time.perf_counter() - start
        said = by_id(status).get_attribute("textContent")
        assert said.startswith(word), said
        time.sleep(0.2)  # the observer's last entries
        return took, driver.execute_script("return window.longest") / 1000

    times = {}
    for form in ("binary", "armored"):
        runs = []
        for _ in range(RUNS):
            driver.get(url)
            by_id("tab-seal").click()
            by_id("seal-from").send_keys("a")
            by_id("seal-to").send_keys("b")
            by_id("seal-passphrase").send_keys(PASSPHRASE)
            by_id("seal-file").send_keys(message)
            by_id("seal-" + form).click()
            runs.append(click_until("seal-button", "seal-status", "Sealed"))
        times[("seal", form)] = min(runs)
        runs = []
        for _ in range(RUNS):
            driver.get(url)
            by_id("envelope-file").send_keys(envelope[form])
            by_id("open-passphrase").send_keys(PASSPHRASE)
            runs.append(click_until("open-button", "open-status", "Opened"))
        times[("open", form)] = min(runs)
    return times


def main():
    page, tool, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
    url = "file://" + os.path.abspath(page)
    rows = []
    with tempfile.TemporaryDirectory(prefix="corvane-bench-page-") as work:
        with open(os.path.join(work, "pass"), "w") as f:
            f.write(PASSPHRASE + "\n")
        with chromium(width=1280, height=1600) as driver:
            for size in sizes:
                message = os.path.join(work, f"message-{size}")
                with open(message, "wb") as f:
                    for _ in range(size):
                        f.write(os.urandom(1 << 20))
                tool_t, envelope = tool_times(tool, work, message)
                page_t = page_times(driver, url, message, envelope)
                for key in (("seal", "binary"), ("open", "binary"),
                            ("seal", "armored"), ("open", "armored")):
                    rows.append((size, *key, *page_t[key], tool_t[key]))
                os.remove(message)
    print(f"{'MiB':>5} {'step':<5} {'form':<8} {'page s':>8} {'tool s':>8} "
          f"{'ratio':>6} {'busy s':>7}")
    for size, step, form, page_s, busy_s, tool_s in rows:
        print(f"{size:>5} {step:<5} {form:<8} {page_s:>8.3f} {tool_s:>8.3f} "
              f"{page_s / tool_s:>6.1f} {busy_s:>7.3f}")


if __name__ == "__main__":
    main()
