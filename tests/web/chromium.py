# SPDX-License-Identifier: Apache-2.0
# Headless Chromium under ChromeDriver, started as the page's tests and the
# screenshot script both need it: a fresh profile, no background traffic.
import os
import shutil
import tempfile
from contextlib import contextmanager

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def options(profile, width=1000, height=1400, javascript=True, downloads=None):
    chosen = webdriver.ChromeOptions()
    chosen.binary_location = (os.environ.get("CORVANE_CHROMIUM") or
                              shutil.which("chromium") or
                              shutil.which("chromium-browser"))
    for flag in ("--headless", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile,
                 f"--window-size={width},{height}"):
        chosen.add_argument(flag)
    # Chromium refuses to start as root with its sandbox; users are not.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        chosen.add_argument("--no-sandbox")
    prefs = {}
    if not javascript:
        prefs["profile.managed_default_content_settings.javascript"] = 2
    if downloads:
        prefs["download.default_directory"] = downloads
        prefs["download.prompt_for_download"] = False
    chosen.add_experimental_option("prefs", prefs)
    chosen.set_capability("goog:loggingPrefs",
                          {"performance": "ALL", "browser": "ALL"})
    return chosen


@contextmanager
def chromium(**settings):
    profile = tempfile.mkdtemp(prefix="corvane-chromium-")
    driver_path = (os.environ.get("CORVANE_CHROMEDRIVER") or
                   shutil.which("chromedriver"))
    driver = webdriver.Chrome(service=Service(driver_path),
                              options=options(profile, **settings))
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
