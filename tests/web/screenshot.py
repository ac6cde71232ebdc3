# SPDX-License-Identifier: Apache-2.0
# Pictures of the one-file page: a message sealed in the Seal panel, then
# opened in the Open panel, at each size asked for (page-seal.png and
# page-open.png at the desktop's, page-seal-phone.png and so on).
#   screenshot.py PAGE OUTPUT_DIR SIZE...   (SIZE: desktop, phone)
import os
import sys

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from chromium import chromium

MESSAGE = ("Hi Bob,\n\nthe quarterly figures are attached below; the "
           "passphrase comes by phone.\n\nAlice\n")


SIZES = {"desktop": (1280, 1600, ""), "phone": (390, 844, "-phone")}


def main():
    page, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    for size in sys.argv[3:]:
        pictures(page, out, *SIZES[size])


def pictures(page, out, width, height, suffix):
    with chromium(width=width, height=height) as driver:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1,
            "mobile": width < 600})
        driver.get("file://" + page)
        by_id = lambda id_: driver.find_element(By.ID, id_)
        status = lambda id_: by_id(id_).get_attribute("textContent")
        WebDriverWait(driver, 10).until(lambda d: by_id("panels").is_displayed())
        by_id("tab-seal").click()
        by_id("seal-from").send_keys("alice@example.org")
        by_id("seal-to").send_keys("bob@example.org")
        by_id("seal-subject").send_keys("quarterly figures")
        by_id("seal-message").send_keys(MESSAGE)
        by_id("seal-hours").clear()
        by_id("seal-hours").send_keys("72")
        by_id("seal-generate").click()
        passphrase = by_id("seal-passphrase").get_attribute("value")
        by_id("seal-button").click()
        WebDriverWait(driver, 20).until(lambda d: "Sealed" in status("seal-status"))
        driver.save_screenshot(os.path.join(out, f"page-seal{suffix}.png"))
        armored = by_id("sealed-output").get_attribute("value")

        by_id("tab-open").click()
        driver.execute_script(
            "document.getElementById('envelope-input').value = arguments[0]", armored)
        by_id("open-passphrase").send_keys(passphrase)
        by_id("open-button").click()
        WebDriverWait(driver, 20).until(lambda d: "Opened" in status("open-status"))
        driver.save_screenshot(os.path.join(out, f"page-open{suffix}.png"))


if __name__ == "__main__":
    main()
