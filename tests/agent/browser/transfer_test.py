#!/usr/bin/env python3
"""A page in headless Chromium moves a certificate between two machine profiles: it uploads through
the first profile's ommica-agent to a real omk-relay and downloads through the second's, with the
site's own copy of ommica.js pinned by its hash. The same page served from an origin that is not on
the agents' lists gets nothing, and no method runs. A page the browser takes for a public site
reaches the agent only once the browser's permission allows it, and is told which it is."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_support import (Agent, PageServer, Profile, Relay, check, chromium, program, run_async,  # noqa: E402
                             run_test, site_folder, wait_for)

PASSWORD = "a1234567!"
COPY_PASSWORD = "b7654321!"
CODE = "482913570046"
LOCAL_DISK = 1

TRANSFER = """
const [agentA, agentB, relay, code, password, copyPassword] = args;
const a = new Ommica({agent: agentA});
const b = new Ommica({agent: agentB});
const list = await a.getCertificateList(1);
const fields = list.split('\\t\\n')[0].split('$');
const issuer = fields[fields.length - 2], serial = fields[fields.length - 1];
const out = {list, version: await a.GetVersion()};
out.uploadUrl = await a.OMKPCUpload(relay);
out.upload = await a.setAuthenticateCodeAndCertificate(code, 1, issuer, serial, '0$' + password, '0$' + copyPassword);
if (out.upload !== 0) out.uploadError = await a.getLastErrorMessage();
out.downloadUrl = await b.OMKPCDownload(relay);
out.download = await b.setAuthenticateCodeAndMediaID(code, 1);
if (out.download !== 0) out.downloadError = await b.getLastErrorMessage();
out.listB = await b.getCertificateList(1);
out.verifyB = await b.verifyPassword(1, issuer, serial, '0$' + copyPassword);
out.wrongB = await b.verifyPassword(1, issuer, serial, '0$' + password);
return out;
"""

REFUSED = """
const [agent] = args;
const o = new Ommica({agent});
const errors = [];
for (const call of [() => o.getMediaList(1), () => o.getCertificateList(1), () => o.OMKPCUpload('http://x')]) {
  try { await call(); errors.push(null); } catch (e) { errors.push(e.reason + ': ' + e.message); }
}
return errors;
"""

MEDIA = """
const [agent] = args;
try { return {media: await new Ommica({agent}).getMediaList(1)}; } catch (e) { return {reason: e.reason, message: e.message}; }
"""


def open_site_page(driver, url):
    """Opens the site's page, which loads its own ommica.js only when the copy matches its hash."""
    driver.get(url)
    wait_for(driver, lambda d: d.execute_script("return document.readyState === 'complete'"))
    check(driver.execute_script("return !!window.Ommica"), "the site's copy of ommica.js did not run")


def main(root, cleanup):
    first, second = Profile(root, "first"), Profile(root, "second")
    subprocess.run([program("tools", "omk-fixture", "omk-fixture"), "--local", "--password", PASSWORD],
                   env=first.env(), check=True, stdout=subprocess.DEVNULL)
    check(first.files("signCert.der"), "the fixture wrote no certificate")

    site = site_folder(root, "site")
    allowed = PageServer(site)
    cleanup.append(allowed.stop)
    refused = PageServer(site)
    cleanup.append(refused.stop)
    public = PageServer(site)
    cleanup.append(public.stop)
    relay = Relay(root)
    cleanup.append(relay.stop)
    agent_a = Agent(first, [allowed.origin, public.origin], os.path.join(root, "agent-a.log"))
    cleanup.append(agent_a.stop)
    agent_b = Agent(second, [allowed.origin], os.path.join(root, "agent-b.log"))
    cleanup.append(agent_b.stop)
    # The browser takes one page server for a site on the internet.
    public_address = public.origin[len("http://"):]
    driver = chromium(root, [f"--ip-address-space-overrides={public_address}=public"])
    cleanup.append(driver.quit)

    open_site_page(driver, allowed.origin + "/index.html")
    driver.set_script_timeout(90)
    out = run_async(driver, TRANSFER, agent_a.url, agent_b.url, relay.url, CODE, PASSWORD, COPY_PASSWORD)
    check("value" in out, f"the page failed: {out}")
    r = out["value"]
    check(r["list"].count("\t\n") == 1, f"first profile lists {r['list']!r}")
    check(r["version"] == "1.0.1.0", f"GetVersion answered {r['version']!r}")
    check(r["uploadUrl"] == 0 and r["upload"] == 0, f"upload: {r}")
    check(r["downloadUrl"] == 0 and r["download"] == 0, f"download: {r}")
    check(r["listB"] == r["list"], f"second profile lists {r['listB']!r}")
    check(r["verifyB"] == 0, f"the copy does not open with its new password: {r}")
    check(r["wrongB"] != 0, "the copy still opens with the old password")
    for name in ("signCert.der", "kmCert.der"):
        a, b = first.files(name), second.files(name)
        check(len(a) == 1 and a == b, f"{name}: {a} and {b}")
        with open(os.path.join(first.home, a[0]), "rb") as fa, open(os.path.join(second.home, b[0]), "rb") as fb:
            check(fa.read() == fb.read(), f"{name} differs between the profiles")

    # The same page from an origin on neither list.
    calls_before = agent_a.log_text().count("call ")
    open_site_page(driver, refused.origin + "/index.html")
    out = run_async(driver, REFUSED, agent_a.url)
    check("value" in out and all(e and e.startswith("refused: ") and "allow-list" in e for e in out["value"]),
          f"a refused origin got an answer, or was not told why: {out}")
    log = agent_a.log_text()
    check(log.count("call ") == calls_before, "a method ran for a refused origin:\n" + log)
    check(f"refused OPTIONS /session from {refused.origin}" in log, "no refusal logged:\n" + log)

    # A public site's page, allowed by the agent: first the browser's permission is denied, then given.
    open_site_page(driver, public.origin + "/index.html")
    for setting in ("denied", "granted"):
        driver.execute_cdp_cmd("Browser.setPermission", {"permission": {"name": "loopback-network"},
                                                         "setting": setting, "origin": public.origin})
        out = run_async(driver, MEDIA, agent_a.url)
        check("value" in out, f"the page failed: {out}")
        r = out["value"]
        if setting == "denied":
            check(r.get("reason") == "permission" and "has not allowed this site" in r.get("message", ""),
                  f"with the permission denied: {r}")
        else:
            check(r.get("media") == "101\t\n", f"with the permission given: {r}")  # the profile's drive E:
    for agent in (agent_a, agent_b):
        check(agent.stop() == 0, "ommica-agent did not end cleanly:\n" + agent.log_text())


if __name__ == "__main__":
    run_test(main, "omk-agent-transfer-")
