"""Helpers of the agent's browser tests: machine profiles, programs on free loopback ports, a page
server, and headless Chromium driven through chromedriver."""

import base64
import contextlib
import hashlib
import http.server
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


def build_dir():
    return os.environ["OMK_BINARY_DIR"]


def program(*parts):
    path = os.path.join(build_dir(), *parts)
    if not os.access(path, os.X_OK):
        sys.exit(f"missing program {path}")
    return path


class Profile:
    """A machine profile in a fresh folder: C: fixed, E: removable, user kim, Windows 6.1."""

    def __init__(self, root, name):
        self.home = os.path.join(root, name)
        for drive in ("c", "e"):
            os.makedirs(os.path.join(self.home, "drive_" + drive))
        with open(os.path.join(self.home, "machine.conf"), "w") as f:
            f.write("[windows]\nversion = 6.1\nuser = kim\nsystemroot = C:\\Windows\nintegrity = high\n"
                    "[drives]\n"
                    f"C = fixed, {self.home}/drive_c\n"
                    f"E = removable, {self.home}/drive_e\n"
                    "auto = no\n[links]\n")

    def env(self):
        env = dict(os.environ)
        env["OMMICA_HOME"] = self.home
        for key in [k for k in env if k.lower() == "userprofile"]:
            del env[key]
        return env

    def files(self, name):
        """Paths of every file called name below the profile's drives, relative to the profile."""
        found = []
        for top, _, names in os.walk(self.home):
            found += [os.path.relpath(os.path.join(top, n), self.home) for n in names if n == name]
        return sorted(found)


class Process:
    """A program of the build in its own process group, stopped with its test."""

    def __init__(self, argv, env, log_path):
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=self.log,
                                     start_new_session=True)

    def read_line(self, timeout=30):
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise TimeoutError(f"no line from {self.proc.args[0]}; log: {self.log_text()}")
            chunk = os.read(self.proc.stdout.fileno(), 1)
            if not chunk:
                raise RuntimeError(f"{self.proc.args[0]} ended; log: {self.log_text()}")
            line += chunk
        return line.decode()

    def log_text(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        """Stops the program; its exit status (0 when it ended cleanly, sanitizers' reports included)."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, 9)
                self.proc.wait()
        self.proc.stdout.close()
        self.log.close()
        return self.proc.returncode


class Agent(Process):
    def __init__(self, profile, origins, log_path, port=0):
        argv = [program("agent", "ommica-agent"), "--listen", f"127.0.0.1:{port}"]
        for origin in origins:
            argv += ["--allow-origin", origin]
        env = profile.env()
        # Run from the build's distribution folder: the default configuration and tables are installed.
        env["OMMICA_INSTALL_DIR"] = os.path.join(build_dir(), "dist")
        super().__init__(argv, env, log_path)
        line = self.read_line()
        prefix = "ommica-agent listening on "
        assert line.startswith(prefix), line
        self.url = line[len(prefix):].strip().rstrip("/")
        self.port = int(self.url.rsplit(":", 1)[1])


class SilentRelay:
    """Takes connections on a free loopback port and never answers, until stopped."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen()
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}"
        self.connections = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                self.connections.append(self.listener.accept()[0])
            except OSError:
                return

    def stop(self):
        self.listener.close()
        for c in self.connections:
            c.close()


class Relay(Process):
    """omk-relay on a free loopback port with its store in a folder of its own, on the build's
    development credential."""

    def __init__(self, root):
        port = free_port()
        data = os.path.join(root, "relay-data")
        os.makedirs(data, exist_ok=True)
        super().__init__([program("relay", "omk-relay"), "--listen", f"127.0.0.1:{port}", "--data", data],
                         dict(os.environ), os.path.join(root, "relay.log"))
        deadline = time.monotonic() + 30
        while "listening on" not in self.log_text():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("omk-relay did not start: " + self.log_text())
            time.sleep(0.05)
        self.url = f"http://127.0.0.1:{port}"


class PageServer:
    """Serves one folder over HTTP on a free loopback port, in a thread."""

    def __init__(self, folder):
        handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=folder, **k)
        http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def chromium(root, extra_args=()):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1280,1000", "--no-first-run", "--disable-extensions",
                "--disable-background-networking", "--disable-sync", "--disable-component-update") + tuple(extra_args):
        options.add_argument(arg)
    options.add_argument("--user-data-dir=" + os.path.join(root, "chromium"))
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_script_timeout(60)
    return driver


def run_async(driver, body, *args):
    """Runs body (the body of an async function that sees the arguments as args) in the page and
    returns what it settles to: {"value": ...} or {"error": message}."""
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const args = Array.prototype.slice.call(arguments, 0, -1);"
        "(async function (args) {" + body + "})(args)"
        ".then(v => done({value: v}), e => done({error: String(e && e.message || e)}));",
        *args)


def wait_for(driver, condition, timeout=30):
    return WebDriverWait(driver, timeout).until(condition)


def site_folder(root, name):
    """A relay site's folder: the sample page and its own copy of ommica.js, which the page loads with
    the copy's subresource-integrity hash, as the agent's README recommends."""
    folder = os.path.join(root, name)
    os.makedirs(folder)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "agent", "web", "ommica.js")
    with open(script, "rb") as f:
        content = f.read()
    with open(os.path.join(folder, "ommica.js"), "wb") as f:
        f.write(content)
    integrity = "sha384-" + base64.b64encode(hashlib.sha384(content).digest()).decode()
    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page", "index.html")
    with open(page, encoding="utf-8") as f:
        html = f.read().replace("INTEGRITY", integrity)
    with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as f:
        f.write(html)
    return folder


def open_with_ommica(driver, page_url, agent_url):
    """Opens page_url and loads ommica.js from the agent into it, as a relay service's page would."""
    driver.get(page_url)
    driver.execute_script("const s = document.createElement('script'); s.src = arguments[0];"
                          "document.head.appendChild(s);", agent_url + "/ommica.js")
    wait_for(driver, lambda d: d.execute_script("return !!window.Ommica"))


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run_test(main, prefix):
    """Runs main(root, cleanup) in a fresh folder; everything main puts in cleanup is stopped after it,
    last first, whatever happens."""
    with tempfile.TemporaryDirectory(prefix=prefix, ignore_cleanup_errors=True) as root:
        cleanup = []
        try:
            main(root, cleanup)
        finally:
            for stop in reversed(cleanup):
                stop()
