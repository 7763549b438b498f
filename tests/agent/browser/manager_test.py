#!/usr/bin/env python3
"""The agent's own certificate manager page in headless Chromium: the media and the certificate
table of the local disk are shown, a wrong password is explained, an upload to a real omk-relay
shows its code, and that code downloads the copy into the removable medium. A screenshot of the page
is saved in the build tree."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_support import Agent, Profile, Relay, build_dir, check, chromium, program, run_test, wait_for  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402

PASSWORD = "a1234567!"


def main(root, cleanup):
    profile = Profile(root, "profile")
    fixture = program("tools", "omk-fixture", "omk-fixture")
    subprocess.run([fixture, "--local", "--password", PASSWORD, "--name", "홍길동"], env=profile.env(), check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([fixture, "--local", "--password", PASSWORD, "--name", "김철수", "--expiring", "10", "--no-km"],
                   env=profile.env(), check=True, stdout=subprocess.DEVNULL)
    subprocess.run([fixture, "--drive", "E", "--password", PASSWORD, "--name", "이영희"], env=profile.env(),
                   check=True, stdout=subprocess.DEVNULL)

    relay = Relay(root)
    cleanup.append(relay.stop)
    agent = Agent(profile, [], os.path.join(root, "agent.log"))
    cleanup.append(agent.stop)
    driver = chromium(root)
    cleanup.append(driver.quit)
    driver.get(agent.url + "/")
    wait_for(driver, lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))
    check(driver.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true",
          driver.find_element(By.ID, "agent-status").text)

    media = [o.text for o in driver.find_elements(By.CSS_SELECTOR, "#medium option")]
    check(media[0] == "Local disk" and any(m.startswith("E:\\") for m in media), f"media: {media}")
    rows = driver.find_elements(By.CSS_SELECTOR, "#certificates tbody tr")
    check(len(rows) == 2, f"{len(rows)} certificates on the local disk")
    text = " ".join(r.text for r in rows)
    check("홍길동" in text and "김철수" in text and "Expires soon" in text and "Valid" in text, text)

    # The removable medium lists its own certificate.
    driver.find_element(By.CSS_SELECTOR, "#medium option:nth-child(2)").click()
    wait_for(driver, lambda d: "이영희" in d.find_element(By.ID, "certificates").text)
    driver.find_element(By.CSS_SELECTOR, "#medium option:nth-child(1)").click()
    wait_for(driver, lambda d: "홍길동" in d.find_element(By.ID, "certificates").text)
    rows = driver.find_elements(By.CSS_SELECTOR, "#certificates tbody tr")
    [r for r in rows if "홍길동" in r.text][0].click()

    driver.find_element(By.ID, "password").send_keys("wrong-password1!")
    driver.find_element(By.CSS_SELECTOR, "#password-form button").click()
    wait_for(driver, lambda d: d.find_element(By.ID, "password-message").text)
    message = driver.find_element(By.ID, "password-message").text
    check(message.startswith("Failed with code"), message)

    driver.find_element(By.ID, "upload-relay").send_keys(relay.url)
    driver.find_element(By.ID, "upload-password").send_keys(PASSWORD)
    driver.find_element(By.ID, "upload-new-password").send_keys("b7654321!")
    driver.find_element(By.CSS_SELECTOR, "#upload-form button").click()
    wait_for(driver, lambda d: d.find_element(By.ID, "upload-code-box").is_displayed()
             or "Failed" in d.find_element(By.ID, "upload-message").text, 60)
    code = driver.find_element(By.ID, "upload-code").get_attribute("data-code") or ""
    check(len(code) == 12 and code.isdigit(), driver.find_element(By.ID, "upload-message").text)

    shot = os.path.join(build_dir(), "agent-manager.png")
    driver.save_screenshot(shot)
    print(f"screenshot: {shot}")

    # The code brings the copy back into the removable medium, under its new password.
    driver.find_element(By.ID, "download-code").send_keys(code)
    driver.find_element(By.CSS_SELECTOR, "#download-medium option:nth-child(2)").click()
    driver.find_element(By.CSS_SELECTOR, "#download-form button").click()
    wait_for(driver, lambda d: d.find_element(By.ID, "download-message").text not in ("", "Downloading…"), 60)
    message = driver.find_element(By.ID, "download-message").text
    check(message == "The certificate was saved.", message)
    check(len(profile.files("signCert.der")) == 4, f"files: {profile.files('signCert.der')}")
    check(agent.stop() == 0, "ommica-agent did not end cleanly:\n" + agent.log_text())


if __name__ == "__main__":
    run_test(main, "omk-agent-manager-")
