#!/usr/bin/env python3
"""The agent's own certificate manager page in headless Chromium, checked by what a person sees: the
media by kind and letter, the certificate table of each medium, the right and the wrong password in
words, the layout as the stylesheet draws it (wide and at 360 px), the copy's password asked twice and
held to the rules, an upload to a real omk-relay with its code, the agent restarted in the middle, a
relay that never answers while the page goes on answering, and the code bringing the copy back. A
screenshot of the page is saved in the build tree."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_support import (Agent, Profile, Relay, SilentRelay, build_dir, check, chromium, program,  # noqa: E402
                             run_test, wait_for)

from selenium.webdriver.common.by import By  # noqa: E402

PASSWORD = "a1234567!"
COPY_PASSWORD = "b7654321!xy"


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def style(driver, selector, prop):
    return driver.execute_script("return getComputedStyle(document.querySelector(arguments[0]))[arguments[1]];",
                                 selector, prop)


def submit(driver, form_id, message_id, waiting=("",), timeout=30):
    """Submits a form and waits for its message to say something other than `waiting`."""
    driver.execute_script("document.getElementById(arguments[0]).textContent = '';", message_id)
    driver.find_element(By.CSS_SELECTOR, f"#{form_id} button").click()
    wait_for(driver, lambda d: text(d, message_id) not in waiting, timeout)
    return text(driver, message_id)


def fill(driver, values):
    for element_id, value in values.items():
        field = driver.find_element(By.ID, element_id)
        field.clear()
        field.send_keys(value)


def choose(driver, name):
    rows = driver.find_elements(By.CSS_SELECTOR, "#certificates tbody tr")
    [r for r in rows if name in r.text][0].click()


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
    silent = SilentRelay()
    cleanup.append(silent.stop)
    agent = Agent(profile, [], os.path.join(root, "agent.log"))
    cleanup.append(lambda: agent.stop())
    driver = chromium(root)
    cleanup.append(driver.quit)
    driver.get(agent.url + "/")
    wait_for(driver, lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))
    check(driver.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true", text(driver, "agent-status"))
    check(text(driver, "agent-status") == f"Connected to ommica-agent at {agent.url[len('http://'):]}.",
          text(driver, "agent-status"))

    # The stylesheet is applied: two columns of panels, the state in green, the table in columns.
    check(style(driver, "main", "display") == "grid" and len(style(driver, "main", "gridTemplateColumns").split()) == 2,
          "the wide layout is not drawn")
    check(style(driver, "#agent-status", "color") == "rgb(28, 124, 58)", style(driver, "#agent-status", "color"))
    check(style(driver, "#certificates td", "display") == "table-cell", "the table is not a table")

    media = [o.text for o in driver.find_elements(By.CSS_SELECTOR, "#medium option")]
    check(media == ["Local disk", "Drive E:"], f"media: {media}")
    rows = driver.find_elements(By.CSS_SELECTOR, "#certificates tbody tr")
    check(len(rows) == 2, f"{len(rows)} certificates on the local disk")
    listed = " ".join(r.text for r in rows)
    check("홍길동" in listed and "김철수" in listed and "Expires soon" in listed and "Valid" in listed, listed)

    # The removable medium lists its own certificate.
    driver.find_element(By.CSS_SELECTOR, "#medium option:nth-child(2)").click()
    wait_for(driver, lambda d: "이영희" in text(d, "certificates"))
    driver.find_element(By.CSS_SELECTOR, "#medium option:nth-child(1)").click()
    wait_for(driver, lambda d: "홍길동" in text(d, "certificates"))
    choose(driver, "홍길동")

    fill(driver, {"password": "wrong-password1!"})
    message = submit(driver, "password-form", "password-message")
    check(message.startswith("The password is wrong. (code ") and "KIX" not in message, message)
    fill(driver, {"password": PASSWORD})
    message = submit(driver, "password-form", "password-message")
    check(message == "The password is correct.", message)

    # The copy's password: typed twice, and held to the rules, before anything is sent.
    fill(driver, {"upload-relay": relay.url, "upload-password": PASSWORD, "upload-new-password": COPY_PASSWORD,
                  "upload-new-password-again": COPY_PASSWORD + "z"})
    message = submit(driver, "upload-form", "upload-message", ("", "Uploading…"))
    check(message.startswith("The two passwords for the copy differ. (code 450006)"), message)
    fill(driver, {"upload-password": PASSWORD, "upload-new-password": "1", "upload-new-password-again": "1"})
    message = submit(driver, "upload-form", "upload-message", ("", "Uploading…"))
    check(message.startswith("The password for the copy does not meet the rules") and "(code 450007)" in message,
          message)
    requests = [line for line in relay.log_text().splitlines() if line.endswith("ms")]
    check(not requests, "something reached the relay:\n" + relay.log_text())

    # The agent is restarted in the middle: the page opens a new session and goes on.
    port = agent.port
    check(agent.stop() == 0, "ommica-agent did not end cleanly:\n" + agent.log_text())
    driver.find_element(By.ID, "refresh").click()
    wait_for(driver, lambda d: d.find_element(By.ID, "agent-status").get_attribute("data-state") == "unreachable")
    check(text(driver, "agent-status").startswith("Not connected: ommica-agent is not running"),
          text(driver, "agent-status"))
    agent = Agent(profile, [], os.path.join(root, "agent-again.log"), port)
    choose(driver, "홍길동")

    fill(driver, {"upload-password": PASSWORD, "upload-new-password": COPY_PASSWORD,
                  "upload-new-password-again": COPY_PASSWORD})
    message = submit(driver, "upload-form", "upload-message", ("", "Uploading…"), 60)
    check(message.startswith("Uploaded."), message)
    check(text(driver, "agent-status").startswith("Connected"), text(driver, "agent-status"))
    check(text(driver, "password-message") == "", "the lost connection's message stays: " + text(driver, "password-message"))
    code = driver.find_element(By.ID, "upload-code").get_attribute("data-code") or ""
    check(len(code) == 12 and code.isdigit(), message)
    check("works once, within 10 minutes" in text(driver, "upload-code-box"), text(driver, "upload-code-box"))

    shot = os.path.join(build_dir(), "agent-manager.png")
    driver.save_screenshot(shot)
    print(f"screenshot: {shot}")

    # A relay that never answers holds up the download only: the page keeps answering meanwhile.
    fill(driver, {"download-relay": silent.url, "download-code": code})
    driver.find_element(By.CSS_SELECTOR, "#download-form button").click()
    wait_for(driver, lambda d: silent.connections)
    fill(driver, {"password": PASSWORD})
    message = submit(driver, "password-form", "password-message")
    check(message == "The password is correct.", message)
    check(text(driver, "download-message") == "Downloading…", text(driver, "download-message"))
    wait_for(driver, lambda d: text(d, "download-message") != "Downloading…", 120)
    message = text(driver, "download-message")
    check(message.startswith("The relay could not be reached, or did not answer in time.") and "(code 450209)" in message,
          message)

    # The code brings the copy back into the removable medium, under its new password, and is used up.
    fill(driver, {"download-relay": relay.url, "download-code": code})
    driver.find_element(By.CSS_SELECTOR, "#download-medium option:nth-child(2)").click()
    message = submit(driver, "download-form", "download-message", ("", "Downloading…"), 60)
    check(message == "The certificate was saved.", message)
    check(len(profile.files("signCert.der")) == 4, f"files: {profile.files('signCert.der')}")
    fill(driver, {"download-code": code})
    message = submit(driver, "download-form", "download-message", ("", "Downloading…"), 60)
    check(message.startswith("No certificate waits under this code") and "(code 470008)" in message, message)
    check(driver.find_element(By.ID, "download-code").get_attribute("value") == "", "the used code was kept")

    # At 360 px each certificate is a card of labelled lines; nothing runs off the side.
    driver.set_window_size(360, 900)
    wait_for(driver, lambda d: style(d, "#certificates td", "display") == "block")
    check(style(driver, "#certificates thead", "display") == "none", "the column heads still show")
    width = driver.execute_script("return document.querySelector('#certificates tbody td:nth-child(3)')"
                                  ".getBoundingClientRect().width;")
    check(width > 250, f"the subject is squeezed into {width} px")
    overflow = driver.execute_script("return document.documentElement.scrollWidth - document.documentElement.clientWidth;")
    wide = driver.execute_script(
        "return Array.from(document.querySelectorAll('body *')).filter(e => e.getBoundingClientRect().right > "
        "document.documentElement.clientWidth + 1).slice(0, 8).map(e => e.tagName + '#' + e.id + '.' + e.className"
        " + ' ' + Math.round(e.getBoundingClientRect().right));")
    check(overflow <= 0, f"the page runs {overflow} px off the side: {wide}")
    driver.save_screenshot(os.path.join(build_dir(), "agent-manager-narrow.png"))
    check(agent.stop() == 0, "ommica-agent did not end cleanly:\n" + agent.log_text())


if __name__ == "__main__":
    run_test(main, "omk-agent-manager-")
