"""The studio window, driven through WebKitWebDriver: the embedded page, the window's size rules, the command
bridge, the security policy and the file dialog. Usage: test_window.py --app <kavlo_desktop> --artifacts <dir>
--service-url <the build's KAVLO_SERVICE_URL> [unittest arguments]."""

import argparse
import http.server
import json
import os
import shutil
import struct
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kavlo_webdriver import DesktopSession  # noqa: E402

OPTIONS = None


def expected_policy(service_url):
    """The policy every response must carry, written out independently of the program's own builder."""
    connect, images = "'self'", "'self' data: asset: http://asset.localhost"
    if service_url:
        origin = service_url.rstrip("/")
        socket = origin.replace("https://", "wss://", 1).replace("http://", "ws://", 1)
        connect += f" {origin} {socket}"
        images += f" {origin}"
    return f"default-src 'self'; connect-src {connect}; style-src 'self' 'unsafe-inline'; img-src {images}"


class RecordingServer:
    """An HTTP server on 127.0.0.1 that records every request it gets; the page must never reach it."""

    def __init__(self):
        self.requests = []
        recorded = self.requests

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                recorded.append(self.path)
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(b"reached")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# Calls made from the page; results come back as JSON text so that key order is checked too.
INVOKE_AS_TEXT = """
const done = arguments[arguments.length - 1];
window.__KAVLO_SHELL__.invoke(arguments[0], arguments[1])
  .then((value) => done(['ok', JSON.stringify(value)]), (error) => done(['error', error]));
"""


class StudioWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = DesktopSession(OPTIONS.app).__enter__()
        cls.temp = tempfile.mkdtemp(prefix="kavlo-window-test-")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        shutil.rmtree(cls.temp, ignore_errors=True)

    def make_tree(self, name, files):
        root = os.path.join(self.temp, name)
        for relative in files:
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(b"raw bytes")
        return root

    def invoke_text(self, command, args):
        return self.session.execute_async(INVOKE_AS_TEXT, command, args)

    def test_page_comes_from_the_embedded_front_end(self):
        s = self.session
        self.assertEqual(s.title(), "Kavlo Studio")
        self.assertEqual(s.execute("return location.href"), "kavlo://app/index.html")
        # The entry document's script and style sheet came from the program's own origin, and both took effect.
        loaded = s.execute(
            "return [[...document.scripts].map((e) => e.src),"
            "        [...document.styleSheets].filter((e) => e.href).map((e) => [e.href, e.cssRules.length > 0]),"
            "        document.getElementById('root').children.length > 0]")
        scripts, sheets, rendered = loaded
        self.assertEqual(len(scripts), 1)
        self.assertRegex(scripts[0], r"^kavlo://app/assets/[\w.-]+\.js$")
        self.assertEqual(len(sheets), 1)
        self.assertRegex(sheets[0][0], r"^kavlo://app/assets/[\w.-]+\.css$")
        self.assertTrue(sheets[0][1], "the style sheet is empty or unreadable")
        self.assertTrue(rendered, "the page's script did not render into #root")
        # The origin is a secure context with working storage: the page hashes share tokens with
        # crypto.subtle and keeps its settings in local storage.
        self.assertEqual(s.execute_async(
            "const done = arguments[0]; localStorage.setItem('kavlo:window-test', 'ı');"
            "crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc')).then((d) => done(["
            "  window.isSecureContext, localStorage.getItem('kavlo:window-test'),"
            "  [...new Uint8Array(d)].slice(0, 4).map((b) => b.toString(16).padStart(2, '0')).join('')]));"),
            [True, "ı", "ba7816bf"])
        # The bridge is there before the page's scripts ran, and the page cannot replace it.
        self.assertEqual(s.execute(
            "window.__KAVLO_SHELL__ = null; const b = window.__KAVLO_SHELL__;"
            "return [b.isDesktopShell, typeof b.invoke, typeof b.openDialog, Object.isFrozen(b)]"),
            [True, "function", "function", True])

    def test_every_response_carries_the_security_policy(self):
        answer = self.session.execute_async(
            "const done = arguments[0];"
            "Promise.all(['/index.html', '/', '/assets/no-such-file.js'].map((p) => fetch(p)))"
            ".then((rs) => done(rs.map((r) => [r.status, r.headers.get('content-security-policy')])),"
            "      (e) => done(String(e)));")
        policy = expected_policy(OPTIONS.service_url)
        self.assertEqual(answer, [[200, policy], [200, policy], [404, policy]])

    def test_window_opens_at_1180_by_780_and_refuses_to_shrink_below_980_by_680(self):
        s = self.session
        self.assertEqual(s.window_rect(), {"x": 0, "y": 0, "width": 1180, "height": 780})
        cases = [  # (asked, got)
            ((700, 500), (980, 680)),
            ((1000, 600), (1000, 680)),
            ((900, 700), (980, 700)),
            ((1300, 900), (1300, 900)),
        ]
        try:
            for asked, got in cases:
                with self.subTest(asked=asked):
                    s.set_window_rect(width=asked[0], height=asked[1])
                    rect = s.window_rect()
                    self.assertEqual((rect["width"], rect["height"]), got)
        finally:
            s.set_window_rect(width=1180, height=780)

    def test_scan_raws_answers_the_report_for_a_real_folder(self):
        root = self.make_tree("scan", ["DSC_0001.CR2", "DSC_0001.JPG", "sub/IMG_2.NEF", "sub/IMG_2.ARW"])
        answer = self.invoke_text("scan_raws", {
            "selectedBaseFilenames": ["DSC_0001.jpg", "IMG_2.jpg", "MISSING_9.jpg"], "sourceDirectory": root})
        self.assertEqual(answer, ["ok", json.dumps({
            "matches": [{"baseFilename": "DSC_0001", "rawPath": f"{root}/DSC_0001.CR2"}],
            "missing": ["MISSING_9"],
            "ambiguous": [{"baseFilename": "IMG_2", "candidates": [f"{root}/sub/IMG_2.ARW", f"{root}/sub/IMG_2.NEF"]}],
            "ignoredCount": 1,
        }, separators=(",", ":"), ensure_ascii=False)])

    def test_a_command_error_reaches_the_page_unchanged(self):
        answer = self.invoke_text("scan_raws", {
            "selectedBaseFilenames": ["a.jpg"], "sourceDirectory": os.path.join(self.temp, "no-such-folder")})
        self.assertEqual(answer, ["error", "Seçilen RAW kaynak klasörü okunamıyor."])

    def test_bad_arguments_and_unknown_commands_are_refused_and_run_nothing(self):
        destination = os.path.join(self.temp, "delivery")
        os.makedirs(destination, exist_ok=True)
        source = self.make_tree("copy-source", ["A.CR3"])
        cases = [
            ("scan_raws", {"selectedBaseFilenames": ["a.jpg"]},
             '"scan_raws" komutunun "sourceDirectory" bağımsız değişkeni eksik.'),
            ("scan_raws", {"selectedBaseFilenames": "a.jpg", "sourceDirectory": source},
             '"scan_raws" komutunun "selectedBaseFilenames" bağımsız değişkeni beklenen türde değil.'),
            ("copy_raws", {"matches": [{"baseFilename": "A", "rawPath": f"{source}/A.CR3"}]},
             '"copy_raws" komutunun "destinationDirectory" bağımsız değişkeni eksik.'),
            ("copy_raws", {"matches": "A.CR3", "destinationDirectory": destination},
             '"copy_raws" komutunun "matches" bağımsız değişkeni beklenen türde değil.'),
            ("delete_everything", {"path": destination}, 'Tanınmayan komut: "delete_everything".'),
            ("SCAN_RAWS", {}, 'Tanınmayan komut: "SCAN_RAWS".'),
            ("", {}, 'Tanınmayan komut: "".'),
        ]
        for command, args, error in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(self.session.invoke(command, args), ["error", error])
        self.assertEqual(os.listdir(destination), [])

    def test_only_the_commands_and_the_dialogs_open_are_reachable(self):
        post = ("const done = arguments[arguments.length - 1];"
                "window.webkit.messageHandlers.kavlo.postMessage(arguments[0])"
                ".then((r) => done(JSON.parse(r)), (e) => done(['rejected', String(e)]));")
        refused = {"ok": False, "error": "Masaüstü köprüsü bu çağrıyı tanımıyor."}
        cases = [
            ("not JSON", refused),
            (json.dumps({"kind": "exec", "command": "rm -rf /"}), refused),
            (json.dumps({"command": "scan_raws"}), refused),
            (json.dumps({"kind": "invoke", "command": 7}), refused),
            (json.dumps({"kind": "dialog", "operation": "save", "options": {}}),
             {"ok": False, "error": 'Dosya penceresinin "save" işlemine izin verilmiyor.'}),
            (json.dumps({"kind": "dialog", "operation": "message", "options": {}}),
             {"ok": False, "error": 'Dosya penceresinin "message" işlemine izin verilmiyor.'}),
        ]
        for message, answer in cases:
            with self.subTest(message=message):
                self.assertEqual(self.session.execute_async(post, message), answer)
        # A message that is not text at all.
        self.assertEqual(self.session.execute_async(
            "const done = arguments[0];"
            "window.webkit.messageHandlers.kavlo.postMessage({kind: 'invoke', command: 'scan_raws'})"
            ".then((r) => done(JSON.parse(r)), (e) => done(['rejected', String(e)]));"), refused)

    def test_overlapping_calls_each_get_their_own_answer(self):
        first = self.make_tree("overlap-1", ["ONE.CR3"])
        second = self.make_tree("overlap-2", ["TWO.ARW", "TWO.JPG"])
        answers = self.session.execute_async(
            "const done = arguments[arguments.length - 1]; const shell = window.__KAVLO_SHELL__;"
            "const settle = (p) => p.then((v) => ['ok', JSON.stringify(v)], (e) => ['error', e]);"
            "Promise.all([settle(shell.invoke('scan_raws', {selectedBaseFilenames: ['ONE.jpg'], sourceDirectory: arguments[0]})),"
            "             settle(shell.invoke('scan_raws', {selectedBaseFilenames: ['TWO.jpg'], sourceDirectory: arguments[1]})),"
            "             settle(shell.invoke('no_such_command', {})),"
            "             settle(shell.invoke('scan_raws', {selectedBaseFilenames: ['ONE.jpg'], sourceDirectory: arguments[0]}))])"
            ".then(done);", first, second)
        one = ["ok", json.dumps({"matches": [{"baseFilename": "ONE", "rawPath": f"{first}/ONE.CR3"}],
                                 "missing": [], "ambiguous": [], "ignoredCount": 0}, separators=(",", ":"))]
        two = ["ok", json.dumps({"matches": [{"baseFilename": "TWO", "rawPath": f"{second}/TWO.ARW"}],
                                 "missing": [], "ambiguous": [], "ignoredCount": 1}, separators=(",", ":"))]
        self.assertEqual(answers, [one, two, ["error", 'Tanınmayan komut: "no_such_command".'], one])

    def test_the_policy_blocks_inline_scripts_and_hosts_outside_it(self):
        server = RecordingServer()
        try:
            answer = self.session.execute_async(
                "const done = arguments[arguments.length - 1]; const outside = arguments[0];"
                "const violations = [];"
                "document.addEventListener('securitypolicyviolation',"
                "  (e) => violations.push([e.effectiveDirective, e.blockedURI]));"
                "const inline = document.createElement('script');"
                "inline.textContent = 'window.__inlineRan = true;';"
                "document.body.append(inline);"
                "const image = new Image(); image.src = outside + '/image.png';"
                "fetch(outside + '/data').then(() => 'fetched', (e) => e.name).then((fetched) =>"
                "  setTimeout(() => done([fetched, window.__inlineRan === true, violations.sort()]), 200));",
                server.url)
            self.assertEqual(answer, ["TypeError", False, sorted([
                ["connect-src", f"{server.url}/data"],
                ["img-src", f"{server.url}/image.png"],
                ["script-src-elem", "inline"],
            ])])
            self.assertEqual(server.requests, [])
        finally:
            server.close()

    def test_the_file_dialog_answers_through_the_test_seam(self):
        s = self.session
        folder = os.path.join(self.temp, "RAW kaynağı")
        image = os.path.join(self.temp, "liste.JPG")
        cases = [  # (preset answer, options, expected answer)
            (folder, {"directory": True}, ["ok", folder]),
            (None, {"directory": True}, ["ok", None]),
            (image, {"directory": False, "multiple": False, "filters": [
                {"name": "Kâğıt veya ekran görüntüsü", "extensions": ["jpg", "jpeg", "png", "webp", "heic", "heif"]}]},
             ["ok", image]),
            (None, {"directory": False, "filters": [{"name": "Görsel", "extensions": ["png"]}]}, ["ok", None]),
        ]
        for preset, options, expected in cases:
            with self.subTest(preset=preset, options=options):
                s.preset_dialog_answer(preset)
                self.assertEqual(s.open_dialog(options), expected)
        refused = [
            ({"directory": False, "multiple": True}, "Dosya penceresinde birden çok seçim desteklenmiyor."),
            ({"directory": "yes"}, "Dosya penceresinin seçenekleri geçersiz."),
            ({"directory": False, "filters": [{"name": "x", "extensions": ["*"]}]},
             "Dosya penceresinin seçenekleri geçersiz."),
        ]
        for options, error in refused:
            with self.subTest(options=options):
                self.assertEqual(s.open_dialog(options), ["error", error])

    def test_zz_screenshot_is_saved_as_a_test_artifact(self):
        path = os.path.join(OPTIONS.artifacts, "desktop-window.png")
        png = self.session.screenshot(path)
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", png[16:24])
        self.assertEqual((width, height), (1180, 780))


class NavigationTest(unittest.TestCase):
    """The page cannot leave the program's origin, so no other page ever gets the bridge."""

    def test_the_page_stays_on_the_app_origin(self):
        server = RecordingServer()
        try:
            with DesktopSession(OPTIONS.app) as s:
                s.execute("location.href = arguments[0]; return null;", server.url + "/elsewhere")
                s.execute("window.open(arguments[0]); return null;", server.url + "/popup")
                self.assertEqual(s.execute_async(
                    "const done = arguments[0]; setTimeout(() => done(location.href), 500);"),
                    "kavlo://app/index.html")
                self.assertEqual(server.requests, [])
        finally:
            server.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--service-url", default="")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
