"""A small WebDriver client that starts the real kavlo_desktop test build through WebKitWebDriver.

Run under a display (the suites are registered with `xvfb-run -a`). Every request has a client time-out, since
a session the program does not accept would otherwise hang.

    with DesktopSession(app) as session:
        session.preset_dialog_answer("/tmp/raw")   # the next file dialog answers this path (None = cancelled)
        session.execute("return document.title")
"""

import atexit
import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

REQUEST_TIMEOUT = 60  # seconds, per WebDriver request
VERBOSE = os.environ.get("KAVLO_WEBDRIVER_VERBOSE") == "1"  # show WebKitWebDriver's and the program's messages

# One home for every session of this test process: the accessibility bus that the first window starts is
# announced on the X display and lives in its cache folder, so that folder must outlive each session.
_HOME = tempfile.mkdtemp(prefix="kavlo-desktop-")
atexit.register(shutil.rmtree, _HOME, True)


class WebDriverError(RuntimeError):
    pass


def stop_process(process, grace_seconds):
    """Asks a child process to end, and kills it when it has not ended after the grace period."""
    process.terminate()
    try:
        process.wait(grace_seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DesktopSession:
    """One WebKitWebDriver process and one session on the studio window of `app`."""

    def __init__(self, app, env=None):
        self.app = app
        self.extra_env = env or {}
        self.home = None
        self.driver = None
        self.base = None
        self.session = None

    # -- life cycle -------------------------------------------------------------------------------------
    def __enter__(self):
        self.home = tempfile.mkdtemp(dir=_HOME)
        env = dict(os.environ)
        # The window's local storage and caches go to a fresh folder per session.
        env.update({
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(_HOME, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "1",
        })
        env.update(self.extra_env)
        port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"],
            env=env, stdout=subprocess.DEVNULL, stderr=None if VERBOSE else subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{port}"
        deadline = time.monotonic() + 30
        while True:
            try:
                self._request("GET", "/status")
                break
            except (OSError, WebDriverError):
                if time.monotonic() > deadline or self.driver.poll() is not None:
                    self.close()
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.1)
        # browserName is left out: it would have to equal the program's application name.
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": os.path.abspath(self.app), "args": []},
        }}}
        try:
            answer = self._request("POST", "/session", capabilities)
        except Exception:
            self.close()
            raise
        self.session = answer["sessionId"]
        self.set_timeouts(script=60_000)
        self.wait_for("return document.readyState === 'complete' && document.title !== ''")
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.session is not None:
            try:
                self._request("DELETE", f"/session/{self.session}")
            except Exception:
                pass
            self.session = None
        if self.driver is not None:
            stop_process(self.driver, 10)
            self.driver = None
        self.home = None

    # -- WebDriver commands -------------------------------------------------------------------------------
    def _request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(request, timeout=REQUEST_TIMEOUT) as response:
                payload = json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as error:
            payload = json.loads(error.read() or b"{}")
            value = payload.get("value", {})
            raise WebDriverError(f"{method} {path}: {value.get('error')}: {value.get('message')}") from None
        return payload.get("value", payload)

    def _session(self, method, path, body=None):
        return self._request(method, f"/session/{self.session}{path}", body)

    def set_timeouts(self, **timeouts):
        self._session("POST", "/timeouts", timeouts)

    def title(self):
        return self._session("GET", "/title")

    def execute(self, script, *args):
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with the done callback as its last argument."""
        return self._session("POST", "/execute/async", {"script": script, "args": list(args)})

    def window_rect(self):
        return self._session("GET", "/window/rect")

    def set_window_rect(self, **rect):
        return self._session("POST", "/window/rect", rect)

    def screenshot(self, path):
        png = base64.b64decode(self._session("GET", "/screenshot"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(png)
        return png

    def wait_for(self, condition, timeout=30):
        deadline = time.monotonic() + timeout
        while not self.execute(condition):
            if time.monotonic() > deadline:
                raise WebDriverError(f"still false after {timeout} s: {condition}")
            time.sleep(0.05)

    # -- the studio's bridge ------------------------------------------------------------------------------
    def invoke(self, command, args):
        """Calls a command through window.__KAVLO_SHELL__; returns ("ok", value) or ("error", text)."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__KAVLO_SHELL__.invoke(arguments[0], arguments[1])"
            ".then((value) => done(['ok', value]), (error) => done(['error', error]));",
            command, args)

    def open_dialog(self, options):
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__KAVLO_SHELL__.openDialog(arguments[0])"
            ".then((value) => done(['ok', value]), (error) => done(['error', error]));",
            options)

    def preset_dialog_answer(self, path):
        """Test builds only: the next file dialog answers `path` (None: the user cancelled)."""
        result = self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.webkit.messageHandlers.kavlo.postMessage(JSON.stringify({kind: 'test:dialog-answer', path: arguments[0]}))"
            ".then(() => done(true), (error) => done(String(error)));",
            path)
        if result is not True:
            raise WebDriverError(f"the dialog answer was not preset: {result}")
