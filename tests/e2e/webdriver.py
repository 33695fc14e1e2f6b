"""A small WebDriver client (W3C protocol) on the standard library, with a time-out on every
request: a driver that never answers fails the scenario instead of hanging it."""

import json
import os
import socket
import subprocess
import urllib.error
import urllib.request

import waits

REQUEST_TIMEOUT = 20


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """Starts WebKitWebDriver on a free port and speaks to it."""

    def __init__(self, log_path=os.devnull, env=None):
        self.port = free_port()
        self.log = open(log_path, "wb")
        # The program's own standard error goes to the driver's log; the program inherits `env`.
        self.proc = subprocess.Popen(
            ["/usr/bin/WebKitWebDriver", f"--port={self.port}"],
            stdout=self.log, stderr=subprocess.STDOUT, env=env)
        self.base = f"http://127.0.0.1:{self.port}"

        def answers():
            try:
                self.request("GET", "/status", timeout=1)
                return True
            except (OSError, WebDriverError):
                return False
        try:
            waits.wait_until(answers, timeout=10, what="WebKitWebDriver to answer")
        except waits.Failure:
            self.stop()
            raise WebDriverError("WebKitWebDriver did not start") from None

    def request(self, method, path, body=None, timeout=REQUEST_TIMEOUT):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            try:
                detail = json.loads(e.read()).get("value", {})
            except ValueError:
                detail = {}
            raise WebDriverError(f"{method} {path}: {e.code} {detail.get('error')}: {detail.get('message')}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()


class Session:
    def __init__(self, driver, binary, args=()):
        self.driver = driver
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        value = driver.request("POST", "/session", caps, timeout=30)
        self.id = value["sessionId"]

    def _p(self, suffix):
        return f"/session/{self.id}{suffix}"

    def handles(self):
        return self.driver.request("GET", self._p("/window/handles"))

    def switch(self, handle):
        self.driver.request("POST", self._p("/window"), {"handle": handle})

    def url(self):
        return self.driver.request("GET", self._p("/url"))

    def navigate(self, url, timeout=REQUEST_TIMEOUT):
        return self.driver.request("POST", self._p("/url"), {"url": url}, timeout=timeout)

    def execute(self, script, *args):
        return self.driver.request("POST", self._p("/execute/sync"), {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with `done` (the last argument) to call with the result."""
        return self.driver.request("POST", self._p("/execute/async"), {"script": script, "args": list(args)})

    def screenshot(self):
        return self.driver.request("GET", self._p("/screenshot"))

    def delete(self):
        try:
            self.driver.request("DELETE", self._p(""), timeout=10)
        except (OSError, WebDriverError):
            pass
