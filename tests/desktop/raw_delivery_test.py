"""The first delivery, end to end, in the real studio window: sign in, pick a published album, scan a RAW folder
on disk and copy the client's picks into a delivery folder, by web picks, by typed IDs and by IDs read out of an
image. Driven through WebKitWebDriver under Xvfb against the local studio service that the page was built for.

Usage: raw_delivery_test.py --app <kavlo_desktop> --service <kavlo-service> --data <build>/studio-data
       --artifacts <dir> --service-url <KAVLO_SERVICE_URL> --publishable-key <KAVLO_PUBLISHABLE_KEY>

Folders and the image are chosen through the test build's dialog seam: `preset_dialog_answer` queues the path that
the next file dialog answers. Everything the shipped program does around the dialog still runs: the page's shell
module, the bridge message, the options' checks (directory, filters), building the GTK file chooser with its
filters, and the answer travelling back through the chooser's own "response" handler. What the seam does not
cover is the native GTK chooser itself: showing it, a person browsing and clicking in it, and reading the chosen
file name out of it. Those are left to a person at a real desktop.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kavlo_webdriver import DesktopSession, WebDriverError, stop_process  # noqa: E402

OPTIONS = None
SKIP = 77  # CTest's SKIP_RETURN_CODE for this test
SERVICE_PORT = 54329
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
ENTER = "\ue007"  # WebDriver's Enter key
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
CONVERT = shutil.which("convert") or "/usr/bin/convert"

# The album's photos in album order. Seven of them are the client's picks (more than six: the preview collapses).
PHOTOS = ["IMG_0847", "IMG_1847", "IMG_0094", "DSC_1234", "IMG_0500", "IMG_0612", "IMG_0733", "IMG_0901"]
PICKS = ["IMG_0847", "IMG_0094", "DSC_1234", "IMG_0500", "IMG_0612", "IMG_0733", "IMG_0901"]
# The RAW card as the camera and the photographer left it: nested folders, sidecars, a backup copy of one frame.
RAW_TREE = {
    "100CANON/IMG_0094.CR3": 180_000,
    "100CANON/IMG_0094.JPG": 20_000,
    "100CANON/IMG_0847.CR3": 210_000,
    "100CANON/IMG_1847.CR3": 190_000,
    "100CANON/IMG_0733.CR3": 150_000,
    "101CANON/IMG_0612.RAF": 170_000,
    "101CANON/IMG_0500.NEF": 160_000,
    "101CANON/IMG_0500.xmp": 900,
    "ikinci kart/DSC_1234.ARW": 230_000,
    "yedek/IMG_0733.CR3": 150_000,
}


# -- the local studio service ----------------------------------------------------------------------------------

class StudioService:
    """kavlo-service on the build's data folder and the port the page was built against."""

    def __init__(self, program, data):
        self.process = subprocess.Popen(
            # The window's page calls the service from its own origin, as in scripts/run.
            [program, "--data", data, "--port", str(SERVICE_PORT), "--cors-origin", "kavlo://app", "--quiet"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = {}
        while len(lines) < 2:
            line = self.process.stdout.readline()
            if line == "":
                raise RuntimeError(f"kavlo-service did not start: {self.process.stderr.read()}")
            key, _, value = line.strip().partition("=")
            lines[key] = value
        self.url, self.key = lines["url"], lines["publishable_key"]

    def close(self):
        stop_process(self.process, 30)

    def request(self, method, path, body=None, token=None, headers=None, raw=None):
        data = raw if raw is not None else (None if body is None else json.dumps(body).encode())
        all_headers = {"apikey": self.key, "Authorization": f"Bearer {token or self.key}",
                       "Content-Type": "application/json"}
        all_headers.update(headers or {})
        request = urllib.request.Request(self.url + path, data=data, method=method, headers=all_headers)
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                text = response.read()
        except urllib.error.HTTPError as error:
            raise AssertionError(f"{method} {path}: {error.code} {error.read()!r}") from None
        return json.loads(text) if text else None


def insert_fixtures(service, email, password, temp):
    """A photographer with three albums (one draft), the newest one published, its photos and the client's picks.

    Everything goes through the service's public interface: the photographer's rows with their own session
    (row-level security applies), the picks through the gallery's own RPC with the share token, as a client would.
    """
    session = service.request("POST", "/auth/v1/signup", {"email": email, "password": password})
    token = session["access_token"]
    share_token = uuid.uuid4().hex + uuid.uuid4().hex
    share_hash = hashlib.sha256(share_token.encode()).hexdigest()
    prefer = {"Prefer": "return=representation"}

    def album(title, customer, status, sync, created, token_hash=None):
        row = {"title": title, "customer_name": customer, "status": status, "sync_status": sync,
               "selection_limit": 20, "created_at": created, "share_token_hash": token_hash}
        return service.request("POST", "/rest/v1/albums", [row], token, prefer)[0]["id"]

    album("Nişan çekimi", None, "selection_completed", "ready", "2026-11-02T10:00:00Z")
    album("Stüdyo taslağı", "Deniz Ak", "draft", "ready", "2026-12-10T10:00:00Z")
    wedding = album("Ayşe & Emre düğün", "Ayşe Kaya", "active", "ready", "2026-12-01T10:00:00Z", share_hash)

    rows = [{"album_id": wedding, "drive_file_id": f"drive-{base}", "filename": f"{base}.JPG",
             "base_filename": base, "mime_type": "image/jpeg", "size_bytes": 1000, "sort_order": order,
             "preview_path": f"{share_hash}/previews/drive-{base}.jpg"}
            for order, base in enumerate(PHOTOS, start=1)]
    photos = service.request("POST", "/rest/v1/photos", rows, token, prefer)
    ids = {photo["base_filename"]: photo["id"] for photo in photos}

    # Real preview images for all but two picks; those two keep a preview_path whose object does not exist, so
    # their tiles fall back to their position.
    for position, base in enumerate(PHOTOS):
        if base in ("IMG_0500", "IMG_0901"):
            continue
        image = os.path.join(temp, f"{base}.jpg")
        hue = (position * 37) % 100
        subprocess.run([CONVERT, "-size", "480x360", f"gradient:hsl({hue}%,45%,62%)-hsl({(hue + 18) % 100}%,35%,28%)",
                        "-font", FONT, "-fill", "white", "-pointsize", "34", "-gravity", "center",
                        "-annotate", "+0+0", base, "-quality", "85", image], check=True)
        with open(image, "rb") as source:
            service.request("POST", f"/storage/v1/object/gallery-cache/{share_hash}/previews/drive-{base}.jpg",
                            token=token, headers={"Content-Type": "image/jpeg"}, raw=source.read())

    # The client picks in another order than the album's; the screen shows album order.
    for base in reversed(PICKS):
        service.request("POST", "/rest/v1/rpc/set_gallery_selection",
                        {"p_share_token": share_token, "p_photo_id": ids[base], "p_selected": True})
    return ids


# -- files --------------------------------------------------------------------------------------------------------

def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        for chunk in iter(lambda: source.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def make_raw_tree(root):
    for relative, size in RAW_TREE.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(os.urandom(size))
    return root


def listing(folder):
    return sorted(os.listdir(folder))


# -- the test -----------------------------------------------------------------------------------------------------

class RawDeliveryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="kavlo-raw-delivery-")
        cls.service = StudioService(OPTIONS.service, OPTIONS.data)
        try:
            if cls.service.url != OPTIONS.service_url.rstrip("/") or cls.service.key != OPTIONS.publishable_key:
                raise RuntimeError(
                    f"the page was built for {OPTIONS.service_url} with another key than the data folder "
                    f"{OPTIONS.data} holds; reconfigure the build against that folder")
            cls.email = f"teslim-{uuid.uuid4().hex[:10]}@studyo.com"
            cls.password = "parola-123"
            cls.photo_ids = insert_fixtures(cls.service, cls.email, cls.password, cls.temp)
            cls.session = DesktopSession(OPTIONS.app).__enter__()
        except Exception:
            cls.service.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.service.close()
        shutil.rmtree(cls.temp, ignore_errors=True)

    # -- page helpers: real clicks and key strokes through WebDriver --------------------------------------------
    def find(self, xpath, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            found = self.session._session("POST", "/elements", {"using": "xpath", "value": xpath})
            if found:
                return found[0][ELEMENT]
            if time.monotonic() > deadline:
                raise WebDriverError(f"no element for {xpath}")
            time.sleep(0.05)

    def click(self, xpath):
        self.session._session("POST", f"/element/{self.find(xpath)}/click", {})

    def type_into(self, xpath, text):
        self.session._session("POST", f"/element/{self.find(xpath)}/value", {"text": text})

    def text(self, css):
        return self.session.execute(
            "const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css)

    def texts(self, css):
        return self.session.execute(
            "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);", css)

    def wait_text(self, css, expected, timeout=60):
        self.session.wait_for(
            f"const e = document.querySelector({json.dumps(css)}); return !!e && e.textContent === {json.dumps(expected)};",
            timeout)

    def button(self, label):
        return f"//button[normalize-space()='{label}']"

    def choose_folder(self, button_xpath, path):
        self.session.preset_dialog_answer(path)
        self.click(button_xpath)
        self.session.wait_for(
            "return [...document.querySelectorAll('.folder-button')].some((b) => b.title === arguments[0]);"
            .replace("arguments[0]", json.dumps(path)))

    def shot(self, name, bottom=False):
        """Saves the window, scrolled to the top (or the bottom), once the previews settled and a frame was painted."""
        s = self.session
        s.execute("document.activeElement && document.activeElement.blur();"
                  "window.scrollTo(0, arguments[0] ? document.body.scrollHeight : 0); return null;", bottom)
        s.wait_for("return [...document.querySelectorAll('.preview-tile__image')].every((i) => i.complete);")
        # Under Xvfb the web view paints lazily; two animation frames make sure the last change reached the screen.
        s.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));")
        time.sleep(0.5)
        s.screenshot(os.path.join(OPTIONS.artifacts, name))

    def group_items(self, title):
        return self.session.execute(
            "const g = document.querySelector(`section.result-group[aria-label=\"${arguments[0]}\"]`);"
            "return g ? [...g.querySelectorAll('li')].map((e) => e.textContent) : null;", title)

    # -- the delivery -------------------------------------------------------------------------------------------
    def test_delivery_from_web_picks_typed_ids_and_an_image(self):
        s = self.session
        source = make_raw_tree(os.path.join(
            self.temp, "Müşteri teslimleri 2026", "Ayşe & Emre düğün — tüm kartlar ve yedekler", "RAW"))
        delivery = os.path.join(self.temp, "Teslim", "Ayşe & Emre")
        os.makedirs(delivery)
        # Waiting in the delivery folder: an identical earlier copy, and a different file under a picked name.
        shutil.copyfile(os.path.join(source, "101CANON/IMG_0612.RAF"), os.path.join(delivery, "IMG_0612.RAF"))
        with open(os.path.join(delivery, "DSC_1234.ARW"), "wb") as out:
            out.write(b"another camera's file")
        collision_digest = sha256(os.path.join(delivery, "DSC_1234.ARW"))

        # Sign in and open the workspace.
        s.set_window_rect(width=1600, height=1400)
        self.type_into("//input[@type='email']", self.email)
        self.type_into("//input[@type='password']", self.password)
        self.click(self.button("Giriş yap"))
        self.click("//nav[@aria-label='Ana menü']//button[contains(., 'RAW ayırma')]")

        # The newest published album is chosen and its picks are loaded, in album order.
        self.wait_text(".workspace-header__aside", "7 işlenecek ID")
        self.assertEqual(self.text(".raw-source__title"), "Ayşe & Emre düğün")
        self.assertEqual(s.execute("return [...document.querySelector('.raw-source__select').options]"
                                   ".map((o) => o.text)"),
                         ["Albüm seçin", "Ayşe & Emre düğün · Ayşe Kaya", "Nişan çekimi · Müşteri"])
        self.assertEqual(self.texts(".selection-preview__meta"), ["7 kare · RAW taramasına aktarılacak"])
        self.assertEqual(self.texts(".preview-tile__name"), PICKS[:6])
        self.assertEqual(self.text(".selection-preview__toggle"), "Tümünü gör (7)↓")
        # Real previews come from the service's public storage; a missing object falls back to its position.
        s.wait_for("return [...document.querySelectorAll('.preview-tile__image')]"
                   ".filter((i) => i.complete && i.naturalWidth > 0).length === 5")
        s.wait_for("return [...document.querySelectorAll('.preview-tile__number')].map((e) => e.textContent)"
                   ".join() === '04'")

        # Scan the card.
        self.choose_folder("//button[contains(@class, 'folder-button')][contains(., 'Kaynak klasör seçin')]", source)
        self.click(self.button("Önce tara ve raporla"))
        self.wait_text(".scan-result__ratio", "5 / 7")
        self.assertEqual(self.group_items("Bulunan"), ["DSC_1234", "IMG_0094", "IMG_0500", "IMG_0612", "IMG_0847"])
        self.assertEqual(self.group_items("Bulunamayan"), ["IMG_0901"])
        self.assertEqual(self.group_items("Belirsiz eşleşme"), ["IMG_0733 (2)"])
        self.assertEqual(self.texts(".raw-figure"), ["İşlenecek ID7", "RAW bulunan5", "Eksik / belirsiz2"])

        # Copy into the delivery folder.
        self.choose_folder("//button[contains(@class, 'folder-button')][contains(., 'Hedef klasör seçin')]", delivery)
        self.click(self.button("5 RAW dosyasını kopyala"))
        self.wait_text(".copy-summary__counts", "3 kopyalandı · 1 zaten vardı · 1 çakışma · 0 hata")
        self.assertEqual(listing(delivery), ["DSC_1234.ARW", "IMG_0094.CR3", "IMG_0500.NEF", "IMG_0612.RAF",
                                             "IMG_0847.CR3"])
        for name, relative in [("IMG_0094.CR3", "100CANON/IMG_0094.CR3"), ("IMG_0500.NEF", "101CANON/IMG_0500.NEF"),
                               ("IMG_0612.RAF", "101CANON/IMG_0612.RAF"), ("IMG_0847.CR3", "100CANON/IMG_0847.CR3")]:
            with self.subTest(file=name):
                self.assertEqual(sha256(os.path.join(delivery, name)), sha256(os.path.join(source, relative)))
        self.assertEqual(sha256(os.path.join(delivery, "DSC_1234.ARW")), collision_digest)
        self.assertIsNone(self.text("[role=alert]"))

        # Screenshots of the finished plan, wide and narrow, in both themes.
        s.execute("document.querySelector('.selection-preview__toggle').click(); return null;")
        self.shot("raw-delivery-light-1600.png")
        self.click("//button[@aria-label='Koyu moda geç']")
        self.shot("raw-delivery-dark-1600.png")
        s.set_window_rect(width=980, height=1800)
        self.shot("raw-delivery-dark-980.png")
        self.click("//button[@aria-label='Açık moda geç']")
        self.shot("raw-delivery-light-980.png")
        s.set_window_rect(width=1600, height=1400)

        # Manual mode: typed identifiers, one ambiguous (847) and one missing (9999).
        self.click("//button[@role='tab'][contains(., 'Görselden ID oku')]")
        s.wait_for("return !document.querySelector('.scan-result') && !document.querySelector('.copy-summary');")
        self.type_into("//textarea", "0094, 847" + ENTER + "9999 dsc-1234.cr3")
        self.wait_text(".manual-card__counters", "2Eşleşen1Bulunamayan1Belirsiz")
        self.assertEqual(self.texts(".manual-card__ambiguous li"), ["847 → IMG_0847, IMG_1847"])
        self.assertEqual(self.text(".manual-card__missing"), "Bulunamayan: 9999")
        self.assertEqual(self.text(".workspace-header__aside"), "2 işlenecek ID")
        self.assertEqual(self.texts(".selection-preview__meta"), ["2 kare · görseldeki ID’lerle eşleşti"])
        self.click(self.button("Önce tara ve raporla"))
        self.wait_text(".scan-result__ratio", "2 / 2")
        self.assertEqual(self.group_items("Bulunan"), ["DSC_1234", "IMG_0094"])
        self.click(self.button("2 RAW dosyasını kopyala"))
        self.wait_text(".copy-summary__counts", "0 kopyalandı · 1 zaten vardı · 1 çakışma · 0 hata")
        self.shot("raw-delivery-manual-light-1600.png")
        self.click("//button[@aria-label='Koyu moda geç']")
        s.set_window_rect(width=980, height=1800)
        self.shot("raw-delivery-manual-dark-980.png")
        self.click("//button[@aria-label='Açık moda geç']")
        s.set_window_rect(width=1600, height=1400)

        # Identifiers read out of a photo of a paper list, through the reading service's local OCR: appended.
        paper = os.path.join(self.temp, "kağıt liste.png")
        subprocess.run([CONVERT, "-background", "white", "-fill", "black", "-font", FONT, "-pointsize", "36",
                        "label:Seçtiklerim:\nIMG_0500\nIMG_0612", paper], check=True)
        s.preset_dialog_answer(paper)
        self.click("//button[contains(., 'Görsel seç ve ID’leri oku')]")
        s.wait_for("return document.querySelector('textarea').value.includes('IMG_0612')"
                   " || !!document.querySelector('[role=alert]');", 120)
        self.assertIsNone(self.text("[role=alert]"))
        self.assertEqual(self.text(".manual-card__image"), "kağıt liste.png")
        self.assertEqual(s.execute("return document.querySelector('textarea').value"),
                         "0094, 847\n9999 dsc-1234.cr3\nIMG_0500\nIMG_0612")
        self.wait_text(".manual-card__counters", "4Eşleşen1Bulunamayan1Belirsiz")

        # A failing scan: the chosen source folder is gone by the time the scan runs.
        doomed = make_raw_tree(os.path.join(self.temp, "silinecek kart"))
        self.choose_folder("(//button[contains(@class, 'folder-button')])[1]", doomed)
        shutil.rmtree(doomed)
        self.click(self.button("Önce tara ve raporla"))
        self.wait_text("[role=alert]", "Seçilen RAW kaynak klasörü okunamıyor.")
        self.assertIsNone(self.text(".scan-result"))
        self.shot("raw-delivery-error-light-1600.png", bottom=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--service-url", default="")
    parser.add_argument("--publishable-key", default="")
    OPTIONS, rest = parser.parse_known_args()
    if not OPTIONS.service_url.startswith(f"http://127.0.0.1:{SERVICE_PORT}"):
        print(f"skipped: the page is not built against the local studio service on port {SERVICE_PORT} "
              f"(KAVLO_SERVICE_URL={OPTIONS.service_url!r})")
        sys.exit(SKIP)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
