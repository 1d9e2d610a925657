import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import * as service from "../service/__mocks__";
import type { AlbumRecord, PhotoRecord } from "../service/types";
import * as shell from "../shell";
import type { CopyReport, RawMatchReport } from "../shell";
import { sessionFor } from "../test/session";
import { folderOutsideShellMessage, RawWorkflowScreen } from "./RawWorkflowScreen";

vi.mock("../service");
vi.mock("../config", () => ({
  settings: {
    serviceUrl: "https://studio.example",
    publishableKey: "pk_studio_key",
    googleClientId: "",
    googleClientSecret: "",
    galleryBaseUrl: "",
  },
}));
vi.mock("../shell", async (original) => ({
  ...(await original<typeof import("../shell")>()),
  isDesktopShell: vi.fn(),
  openDialog: vi.fn(),
  scanRaws: vi.fn(),
  copyRaws: vi.fn(),
  extractPhotoIdsWithGemini: vi.fn(),
}));

const bridge = vi.mocked(shell);

function album(id: string, title: string, status: string, sync: string, customer: string | null = "Ayşe Kaya") {
  return {
    id,
    title,
    customer_name: customer,
    selection_limit: 20,
    selection_deadline: null,
    status,
    sync_status: sync,
    drive_folder_id: "drive-1",
    share_token_hash: null,
    finalized_at: null,
    created_at: "2026-12-01T10:00:00Z",
  } satisfies AlbumRecord;
}

// Newest first, as the frame hands them over; only the last two are past draft and ready.
const albums = [
  album("a-draft", "Taslak", "draft", "ready"),
  album("a-sync", "Yükleniyor", "active", "syncing"),
  album("a-wedding", "Düğün", "selection_completed", "ready"),
  album("a-engage", "Nişan", "active", "ready", null),
];

function photo(id: string, base: string, order: number, preview: string | null = null): PhotoRecord {
  return { id, filename: `${base}.jpg`, base_filename: base, preview_path: preview, sort_order: order };
}

const weddingPhotos = [
  photo("p1", "IMG_0847", 1, "prefix/previews/p1.jpg"),
  photo("p2", "IMG_1847", 2),
  photo("p3", "IMG_0094", 3),
  photo("p4", "DSC_1234", 4),
  photo("p5", "IMG_0500", 5),
];

const engagementPhotos = [photo("e1", "NSN_0001", 1), photo("e2", "NSN_0002", 2)];

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function report(matches: string[], missing: string[] = [], ambiguous: [string, number][] = []): RawMatchReport {
  return {
    matches: matches.map((base) => ({ baseFilename: base, rawPath: `/raw/shoot/${base}.CR3` })),
    missing,
    ambiguous: ambiguous.map(([base, count]) => ({
      baseFilename: base,
      candidates: Array.from({ length: count }, (_, i) => `/raw/${i}/${base}.CR3`),
    })),
    ignoredCount: 3,
  };
}

const copyReport: CopyReport = {
  copied: ["/teslim/IMG_0094.CR3", "/teslim/IMG_0500.CR3"],
  alreadyPresent: ["/teslim/DSC_1234.CR3"],
  collisions: [],
  failed: [{ path: "/raw/shoot/IMG_9999.CR3", reason: "No such file or directory (os error 2)" }],
};

let photosByAlbum: Record<string, PhotoRecord[]>;
let picksByAlbum: Record<string, string[]>;

beforeEach(() => {
  service.resetServiceMock();
  vi.mocked(bridge.isDesktopShell).mockReset().mockReturnValue(true);
  for (const call of [bridge.openDialog, bridge.scanRaws, bridge.copyRaws, bridge.extractPhotoIdsWithGemini]) {
    vi.mocked(call).mockReset();
  }
  photosByAlbum = { "a-wedding": weddingPhotos, "a-engage": engagementPhotos };
  // Picked in another order than the album's: the screen must keep album order.
  picksByAlbum = { "a-wedding": ["p5", "p3", "p4"], "a-engage": ["e2"] };
  service.listAlbumPhotos.mockImplementation(async (id: string) => ({ data: photosByAlbum[id] ?? [], error: null }));
  service.listSelectedPhotoIds.mockImplementation(async (id: string) => ({ data: picksByAlbum[id] ?? [], error: null }));
});

async function renderScreen(list: AlbumRecord[] = albums) {
  const user = userEvent.setup();
  const view = render(<RawWorkflowScreen albums={list} session={sessionFor("ayse@studyo.com", "access-1")} />);
  await act(async () => undefined);
  return { user, ...view };
}

const chooser = () => screen.getByRole("combobox", { name: "RAW ayrımı için albüm" }) as HTMLSelectElement;
const pill = () => document.querySelector(".workspace-header__aside")!.textContent;
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
const idText = () => screen.getByRole("textbox", { name: "Müşterinin yazdığı fotoğraf ID’leri" }) as HTMLTextAreaElement;
const figures = () =>
  [...document.querySelectorAll(".raw-figure")].map((figure) => figure.textContent);
const groupItems = (title: string) => {
  const group = screen.getByRole("region", { name: title });
  return [...group.querySelectorAll("li")].map((item) => item.textContent);
};

async function chooseFolder(user: ReturnType<typeof userEvent.setup>, placeholder: string, path: string) {
  vi.mocked(bridge.openDialog).mockResolvedValueOnce(path);
  await user.click(button(new RegExp(placeholder)));
}

async function toManual(user: ReturnType<typeof userEvent.setup>, text: string) {
  await user.click(screen.getByRole("tab", { name: /Görselden ID oku/ }));
  await user.click(idText());
  if (text !== "") await user.paste(text);
}

async function scanWith(user: ReturnType<typeof userEvent.setup>, answer: RawMatchReport) {
  vi.mocked(bridge.scanRaws).mockResolvedValueOnce(answer);
  await user.click(button("Önce tara ve raporla"));
}

describe("RawWorkflowScreen albums", () => {
  it("chooses the newest eligible album, lists only eligible ones and loads its photos and picks", async () => {
    const { user } = await renderScreen();
    expect([...chooser().options].map((option) => [option.value, option.text])).toEqual([
      ["", "Albüm seçin"],
      ["a-wedding", "Düğün · Ayşe Kaya"],
      ["a-engage", "Nişan · Müşteri"],
    ]);
    expect(chooser().value).toBe("a-wedding");
    expect(chooser()).toBeEnabled();
    expect(screen.getByText("Düğün", { selector: "h2" })).toBeInTheDocument();
    expect(service.listAlbumPhotos).toHaveBeenLastCalledWith("a-wedding");
    expect(service.listSelectedPhotoIds).toHaveBeenLastCalledWith("a-wedding");
    expect(pill()).toBe("3 işlenecek ID");
    expect(within(screen.getByRole("tab", { name: /Web galeri seçimi/ })).getByText("3")).toBeInTheDocument();

    await user.selectOptions(chooser(), "a-engage");
    await act(async () => undefined);
    expect(service.listAlbumPhotos).toHaveBeenLastCalledWith("a-engage");
    expect(screen.getByText("Nişan", { selector: "h2" })).toBeInTheDocument();
    expect(pill()).toBe("1 işlenecek ID");

    // "Seçimleri yenile" loads the same album again and picks up new picks.
    picksByAlbum["a-engage"] = ["e1", "e2"];
    await user.click(button("Seçimleri yenile"));
    await act(async () => undefined);
    expect(service.listAlbumPhotos).toHaveBeenCalledTimes(3);
    expect(pill()).toBe("2 işlenecek ID");
  });

  it("without an eligible album: disabled chooser, empty heading, nothing to read or scan", async () => {
    const { user } = await renderScreen(albums.slice(0, 2));
    expect(chooser()).toBeDisabled();
    expect(chooser().value).toBe("");
    expect(screen.getByText("Seçimli albüm bulunamadı", { selector: "h2" })).toBeInTheDocument();
    expect(button("Seçimleri yenile")).toBeDisabled();
    expect(screen.getByText("Web galerisinden kaydedilmiş seçim bulunamadı.")).toBeInTheDocument();
    expect(service.listAlbumPhotos).not.toHaveBeenCalled();
    await chooseFolder(user, "Kaynak klasör seçin", "/raw/shoot");
    expect(button("Önce tara ve raporla")).toBeDisabled();
    await toManual(user, "");
    expect(button(/Görsel seç ve ID’leri oku/)).toBeDisabled();
    expect(figures()).toEqual(["İşlenecek ID0", "RAW bulunan—", "Eksik / belirsiz—"]);
  });

  it("shows the album load's error and keeps nothing to scan; the pill reads loading meanwhile", async () => {
    const pending = deferred<{ data: null; error: string }>();
    service.listAlbumPhotos.mockReturnValueOnce(pending.promise);
    const { user } = await renderScreen();
    expect(pill()).toBe("Albüm yükleniyor…");
    expect(button("Yükleniyor…")).toBeDisabled();
    expect(chooser()).toBeDisabled();
    await act(async () => pending.resolve({ data: null, error: "permission denied for table photos" }));
    expect(alertText()).toBe("permission denied for table photos");
    expect(service.listSelectedPhotoIds).not.toHaveBeenCalled();
    expect(pill()).toBe("0 işlenecek ID");

    // A reload that succeeds clears the banner and brings the picks back.
    await user.click(button("Seçimleri yenile"));
    await act(async () => undefined);
    expect(alertText()).toBeNull();
    expect(pill()).toBe("3 işlenecek ID");
  });

  it("when the chosen album stops being eligible the next one is chosen; the late load of the first is dropped", async () => {
    const slow = deferred<{ data: PhotoRecord[]; error: null }>();
    service.listAlbumPhotos.mockReturnValueOnce(slow.promise);
    const session = sessionFor("ayse@studyo.com", "access-1");
    const { rerender } = render(<RawWorkflowScreen albums={albums} session={session} />);
    await act(async () => undefined);
    expect(pill()).toBe("Albüm yükleniyor…");

    const resyncing = albums.map((row) => (row.id === "a-wedding" ? { ...row, sync_status: "syncing" } : row));
    rerender(<RawWorkflowScreen albums={resyncing} session={session} />);
    await act(async () => undefined);
    expect(chooser().value).toBe("a-engage");
    expect(pill()).toBe("1 işlenecek ID");

    await act(async () => slow.resolve({ data: weddingPhotos, error: null }));
    expect(pill()).toBe("1 işlenecek ID");
    expect([...document.querySelectorAll(".preview-tile__name")].map((n) => n.textContent)).toEqual(["NSN_0002"]);
  });
});

describe("RawWorkflowScreen web picks", () => {
  it("previews the picks in album order and scans their base names in that order", async () => {
    const { user } = await renderScreen();
    const preview = screen.getByRole("region", { name: "Müşterinin seçtiği fotoğraflar" });
    expect(preview).toHaveTextContent("Seçilen fotoğraflar3 kare · RAW taramasına aktarılacak");
    expect([...preview.querySelectorAll(".preview-tile__name")].map((n) => n.textContent)).toEqual([
      "IMG_0094",
      "DSC_1234",
      "IMG_0500",
    ]);

    expect(button("Önce tara ve raporla")).toBeDisabled();
    await chooseFolder(user, "Kaynak klasör seçin", "/raw/shoot");
    expect(bridge.openDialog).toHaveBeenLastCalledWith({ directory: true, multiple: false });
    expect(button(/\/raw\/shoot/)).toHaveTextContent("/raw/shootSeç");

    await scanWith(user, report(["DSC_1234", "IMG_0094"], ["IMG_0500"], []));
    expect(bridge.scanRaws).toHaveBeenCalledWith({
      selectedBaseFilenames: ["IMG_0094", "DSC_1234", "IMG_0500"],
      sourceDirectory: "/raw/shoot",
    });
    expect(screen.getByRole("region", { name: "Tarama sonucu" })).toHaveTextContent(
      "TARAMA SONUCUKopyalama planı hazır2 / 3",
    );
    expect(figures()).toEqual(["İşlenecek ID3", "RAW bulunan2", "Eksik / belirsiz1"]);
  });

  it("copies the report's matches unchanged into the destination and shows the four counts", async () => {
    const { user } = await renderScreen();
    await chooseFolder(user, "Kaynak klasör seçin", "/raw/shoot");
    const answer = report(["DSC_1234", "IMG_0094", "IMG_0500"], [], [["IMG_0777", 2]]);
    await scanWith(user, answer);
    expect(groupItems("Bulunan")).toEqual(["DSC_1234", "IMG_0094", "IMG_0500"]);
    expect(screen.getByRole("region", { name: "Bulunamayan" })).toHaveTextContent("Bulunamayan0Dosya yok");
    expect(groupItems("Belirsiz eşleşme")).toEqual(["IMG_0777 (2)"]);

    const copyButton = button("3 RAW dosyasını kopyala");
    expect(copyButton).toBeDisabled();
    await chooseFolder(user, "Hedef klasör seçin", "/teslim");
    expect(copyButton).toBeEnabled();

    vi.mocked(bridge.copyRaws).mockResolvedValueOnce(copyReport);
    await user.click(copyButton);
    expect(bridge.copyRaws).toHaveBeenCalledWith({ matches: answer.matches, destinationDirectory: "/teslim" });
    expect(vi.mocked(bridge.copyRaws).mock.calls[0]![0].matches).toBe(answer.matches);
    expect(screen.getByRole("region", { name: "Kopyalama özeti" })).toHaveTextContent(
      "Kopyalama tamamlandı2 kopyalandı · 1 zaten vardı · 0 çakışma · 1 hata",
    );
    // Another destination clears nothing.
    await chooseFolder(user, "/teslim", "/teslim-2");
    expect(screen.getByRole("region", { name: "Kopyalama özeti" })).toBeInTheDocument();
  });

  it("a scan without matches offers a disabled copy of 0 files", async () => {
    const { user } = await renderScreen();
    await chooseFolder(user, "Kaynak klasör seçin", "/raw/shoot");
    await scanWith(user, report([], ["DSC_1234", "IMG_0094", "IMG_0500"]));
    await chooseFolder(user, "Hedef klasör seçin", "/teslim");
    expect(button("0 RAW dosyasını kopyala")).toBeDisabled();
    expect(groupItems("Bulunamayan")).toEqual(["DSC_1234", "IMG_0094", "IMG_0500"]);
  });

  it("one busy flag covers scan and copy; failures keep the earlier report and show the core's text", async () => {
    const { user } = await renderScreen();
    await chooseFolder(user, "Kaynak klasör seçin", "/raw/shoot");
    await scanWith(user, report(["IMG_0094"], ["DSC_1234", "IMG_0500"]));
    await chooseFolder(user, "Hedef klasör seçin", "/teslim");

    const pending = deferred<RawMatchReport>();
    vi.mocked(bridge.scanRaws).mockReturnValueOnce(pending.promise);
    await user.click(button("Önce tara ve raporla"));
    expect(button("Taranıyor…")).toBeDisabled();
    expect(button("Kopyalanıyor…")).toBeDisabled();
    await act(async () => pending.reject(new Error("Seçilen RAW kaynak klasörü okunamıyor.")));
    expect(alertText()).toBe("Seçilen RAW kaynak klasörü okunamıyor.");
    expect(groupItems("Bulunan")).toEqual(["IMG_0094"]);

    vi.mocked(bridge.copyRaws).mockRejectedValueOnce(new Error("Seçilen hedef klasör okunamıyor."));
    await user.click(button("1 RAW dosyasını kopyala"));
    expect(alertText()).toBe("Seçilen hedef klasör okunamıyor.");
    expect(screen.queryByRole("region", { name: "Kopyalama özeti" })).toBeNull();
    expect(groupItems("Bulunan")).toEqual(["IMG_0094"]);
    expect(button("1 RAW dosyasını kopyala")).toBeEnabled();

    // The next action clears the banner when it starts.
    await scanWith(user, report(["IMG_0094"]));
    expect(alertText()).toBeNull();
  });

  it("folder choice: cancelling changes nothing, outside the desktop window a Turkish line explains", async () => {
    const { user } = await renderScreen();
    vi.mocked(bridge.openDialog).mockResolvedValueOnce(null);
    await user.click(button(/Kaynak klasör seçin/));
    expect(button(/Kaynak klasör seçin/)).toBeInTheDocument();
    expect(alertText()).toBeNull();

    vi.mocked(bridge.isDesktopShell).mockReturnValue(false);
    await user.click(button(/Kaynak klasör seçin/));
    expect(alertText()).toBe(folderOutsideShellMessage);
    expect(folderOutsideShellMessage).toBe("Klasör seçimi yalnızca Kavlo Studio masaüstü penceresinde çalışır.");
    expect(bridge.openDialog).toHaveBeenCalledTimes(1);
  });
});

describe("RawWorkflowScreen manual mode", () => {
  it("counts matched, missing and ambiguous identifiers and processes the matches in album order", async () => {
    const { user } = await renderScreen();
    await toManual(user, "dsc-1234.cr3, 847\n0094 9999 0094 12 ABC");
    expect(screen.getByRole("tab", { name: /Görselden ID oku/ })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("tab", { name: /Web galeri seçimi/ })).toHaveAttribute("aria-selected", "false");
    expect(document.querySelector(".manual-card__counters")!.textContent).toBe("2Eşleşen1Bulunamayan1Belirsiz");
    expect(document.querySelector(".manual-card__ambiguous")!.textContent).toBe("847 → IMG_0847, IMG_1847");
    expect(screen.getByText("Bulunamayan: 9999")).toBeInTheDocument();
    expect(pill()).toBe("2 işlenecek ID");
    expect(screen.getByRole("region", { name: "Müşterinin seçtiği fotoğraflar" })).toHaveTextContent(
      "2 kare · görseldeki ID’lerle eşleşti",
    );

    await chooseFolder(user, "Kaynak klasör seçin", "/raw/shoot");
    await scanWith(user, report(["DSC_1234", "IMG_0094"]));
    expect(bridge.scanRaws).toHaveBeenCalledWith({
      selectedBaseFilenames: ["IMG_0094", "DSC_1234"],
      sourceDirectory: "/raw/shoot",
    });
  });

  it("an empty text shows no counters and nothing to scan", async () => {
    const { user } = await renderScreen();
    await toManual(user, "");
    expect(document.querySelector(".manual-card__counters")).toBeNull();
    expect(screen.queryByRole("region", { name: "Müşterinin seçtiği fotoğraflar" })).toBeNull();
    expect(idText().placeholder).toBe("Örnek:\n847\n094\n7E8A0101");
    expect(screen.getByText(/Kâğıt fotoğrafı, WhatsApp ekran görüntüsü veya tarama/)).toBeInTheDocument();
    await chooseFolder(user, "Kaynak klasör seçin", "/raw/shoot");
    expect(button("Önce tara ve raporla")).toBeDisabled();
  });

  it("reads identifiers from an image and appends them after the trimmed text", async () => {
    const { user } = await renderScreen();
    await toManual(user, "  847 \n\n");
    vi.mocked(bridge.openDialog).mockResolvedValueOnce("/home/ayse/İndirilenler/whatsapp liste.png");
    const pending = deferred<{ ids: string[]; model: string }>();
    vi.mocked(bridge.extractPhotoIdsWithGemini).mockReturnValueOnce(pending.promise);
    await user.click(button(/Görsel seç ve ID’leri oku/));

    expect(bridge.openDialog).toHaveBeenCalledWith({
      directory: false,
      multiple: false,
      filters: [{ name: "Kâğıt veya ekran görüntüsü", extensions: ["jpg", "jpeg", "png", "webp", "heic", "heif"] }],
    });
    expect(bridge.extractPhotoIdsWithGemini).toHaveBeenCalledWith({
      imagePath: "/home/ayse/İndirilenler/whatsapp liste.png",
      supabaseUrl: "https://studio.example",
      publishableKey: "pk_studio_key",
      accessToken: "access-1",
    });
    expect(button(/Görsel okunuyor…/)).toBeDisabled();
    expect(screen.getByText("whatsapp liste.png")).toBeInTheDocument();

    await act(async () => pending.resolve({ ids: ["0094", "DSC_1234"], model: "local-ocr" }));
    expect(idText().value).toBe("847\n0094\nDSC_1234");
    expect(button(/Görsel seç ve ID’leri oku/)).toBeEnabled();
    expect(pill()).toBe("2 işlenecek ID");

    // Into an empty text the identifiers go alone.
    await user.clear(idText());
    vi.mocked(bridge.openDialog).mockResolvedValueOnce("/tmp/liste.jpg");
    vi.mocked(bridge.extractPhotoIdsWithGemini).mockResolvedValueOnce({ ids: ["IMG_0500"], model: "m" });
    await user.click(button(/Görsel seç ve ID’leri oku/));
    expect(idText().value).toBe("IMG_0500");
    expect(screen.getByText("liste.jpg")).toBeInTheDocument();
  });

  it.each([
    ["no identifiers in the image", { ids: [] as string[], model: "m" }, "Görüntüde fotoğraf ID’si bulunamadı."],
    [
      "the command's failure",
      new Error("Kavlo görsel okuma hizmetine ulaşılamadı. İnternet bağlantınızı kontrol edin."),
      "Kavlo görsel okuma hizmetine ulaşılamadı. İnternet bağlantınızı kontrol edin.",
    ],
  ])("%s leaves the text unchanged and shows the message", async (_name, answer, message) => {
    const { user } = await renderScreen();
    await toManual(user, "847");
    vi.mocked(bridge.openDialog).mockResolvedValueOnce("/tmp/kagit.heic");
    if (answer instanceof Error) vi.mocked(bridge.extractPhotoIdsWithGemini).mockRejectedValueOnce(answer);
    else vi.mocked(bridge.extractPhotoIdsWithGemini).mockResolvedValueOnce(answer);
    await user.click(button(/Görsel seç ve ID’leri oku/));
    expect(alertText()).toBe(message);
    expect(idText().value).toBe("847");
    expect(screen.getByText("kagit.heic")).toBeInTheDocument();
    expect(button(/Görsel seç ve ID’leri oku/)).toBeEnabled();
  });

  it("image reading: a cancelled picker is silent, outside the desktop window a Turkish line explains", async () => {
    const { user } = await renderScreen();
    await toManual(user, "");
    vi.mocked(bridge.openDialog).mockResolvedValueOnce(null);
    await user.click(button(/Görsel seç ve ID’leri oku/));
    expect(bridge.extractPhotoIdsWithGemini).not.toHaveBeenCalled();
    expect(alertText()).toBeNull();

    vi.mocked(bridge.isDesktopShell).mockReturnValue(false);
    await user.click(button(/Görsel seç ve ID’leri oku/));
    expect(alertText()).toBe("Görselden ID okuma yalnızca masaüstü uygulamasında çalışır.");
    expect(bridge.openDialog).toHaveBeenCalledTimes(1);
  });
});

describe("RawWorkflowScreen resets", () => {
  type User = ReturnType<typeof userEvent.setup>;
  const changes: [string, (user: User) => Promise<void>, { reportGone: boolean; textCleared: boolean }][] = [
    ["the mode", (user) => user.click(screen.getByRole("tab", { name: /Web galeri seçimi/ })), { reportGone: true, textCleared: false }],
    ["the ID text", (user) => user.type(idText(), " 0500"), { reportGone: true, textCleared: false }],
    [
      "the album",
      async (user) => {
        await user.selectOptions(chooser(), "a-engage");
        await act(async () => undefined);
      },
      { reportGone: true, textCleared: true },
    ],
    ["the source folder", (user) => chooseFolder(user, "/raw/shoot", "/raw/other"), { reportGone: true, textCleared: false }],
    ["the destination folder", (user) => chooseFolder(user, "/teslim", "/teslim-2"), { reportGone: false, textCleared: false }],
  ];

  it.each(changes)("changing %s", async (_name, change, expected) => {
    const { user } = await renderScreen();
    await toManual(user, "0094 0500 1234 0847 2222 3333 4444");
    await chooseFolder(user, "Kaynak klasör seçin", "/raw/shoot");
    await scanWith(user, report(["IMG_0094"]));
    await chooseFolder(user, "Hedef klasör seçin", "/teslim");
    vi.mocked(bridge.copyRaws).mockResolvedValueOnce(copyReport);
    await user.click(button("1 RAW dosyasını kopyala"));
    expect(screen.getByRole("region", { name: "Kopyalama özeti" })).toBeInTheDocument();

    await change(user);
    const present = (name: string) => screen.queryByRole("region", { name }) !== null;
    expect(present("Tarama sonucu")).toBe(!expected.reportGone);
    expect(present("Kopyalama özeti")).toBe(!expected.reportGone);
    expect(figures()[1]).toBe(expected.reportGone ? "RAW bulunan—" : "RAW bulunan1");
    if (expected.textCleared) {
      await user.click(screen.getByRole("tab", { name: /Görselden ID oku/ }));
      expect(idText().value).toBe("");
    }
    // Chosen folders survive every change.
    expect(screen.getAllByRole("button", { name: /\/raw\// })).toHaveLength(1);
  });

  it("a new pick list collapses the preview; another source folder leaves it open", async () => {
    const many = Array.from({ length: 8 }, (_, i) => photo(`m${i}`, `IMG_10${i}0`, i + 1));
    photosByAlbum["a-wedding"] = many;
    picksByAlbum["a-wedding"] = many.map((row) => row.id);
    const { user } = await renderScreen();
    const tileCount = () => document.querySelectorAll(".preview-tile").length;
    await user.click(button(/Tümünü gör \(8\)/));
    expect(tileCount()).toBe(8);
    await chooseFolder(user, "Kaynak klasör seçin", "/raw/shoot");
    await chooseFolder(user, "/raw/shoot", "/raw/other");
    expect(tileCount()).toBe(8);
    await user.click(screen.getByRole("tab", { name: /Görselden ID oku/ }));
    await user.click(screen.getByRole("tab", { name: /Web galeri seçimi/ }));
    expect(tileCount()).toBe(6);
  });

  it("a scan answer that arrives after the source changed is dropped", async () => {
    const { user } = await renderScreen();
    await chooseFolder(user, "Kaynak klasör seçin", "/raw/shoot");
    const pending = deferred<RawMatchReport>();
    vi.mocked(bridge.scanRaws).mockReturnValueOnce(pending.promise);
    await user.click(button("Önce tara ve raporla"));
    await chooseFolder(user, "/raw/shoot", "/raw/other");
    await act(async () => pending.resolve(report(["IMG_0094"])));
    expect(screen.queryByRole("region", { name: "Tarama sonucu" })).toBeNull();
    expect(button("Önce tara ve raporla")).toBeEnabled();
  });
});
