import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import * as service from "../service/__mocks__";
import type { AlbumRecord } from "../service/types";
import { sessionFor } from "../test/session";
import { accountLabels } from "./Sidebar";
import { StudioFrame } from "./StudioFrame";

vi.mock("../service");

let systemDark = false;

beforeEach(() => {
  service.resetServiceMock();
  localStorage.clear();
  systemDark = false;
  window.matchMedia = ((query: string) => ({
    matches: query === "(prefers-color-scheme: dark)" && systemDark,
    media: query,
  })) as unknown as typeof window.matchMedia;
});

function frameRoot(container: HTMLElement) {
  return container.querySelector(".studio")!;
}

describe("StudioFrame theme", () => {
  it.each([
    ["dark", false, "dark"],
    ["light", true, "light"],
    [null, true, "dark"],
    [null, false, "light"],
    ["Dark", true, "dark"],
    ["sepia", false, "light"],
  ])("stored %j with system dark %s gives %j, written back", async (stored, dark, theme) => {
    if (stored !== null) localStorage.setItem("kavlo:studio-theme", stored);
    systemDark = dark;
    const { container } = render(<StudioFrame session={sessionFor("ayse@studyo.com")} />);
    expect(frameRoot(container)).toHaveAttribute("data-theme", theme);
    expect(localStorage.getItem("kavlo:studio-theme")).toBe(theme);
    await act(async () => undefined);
  });

  it("the toggle flips the theme, its texts, and the stored value", async () => {
    const { container } = render(<StudioFrame session={sessionFor("ayse@studyo.com")} />);
    const user = userEvent.setup();
    const toLight = { label: "Açık moda geç", text: "Açık modGörünümü değiştirGün" };
    const toDark = { label: "Koyu moda geç", text: "Koyu modGörünümü değiştirAy" };

    expect(screen.getByRole("button", { name: toDark.label })).toHaveTextContent(toDark.text);
    await user.click(screen.getByRole("button", { name: toDark.label }));
    expect(frameRoot(container)).toHaveAttribute("data-theme", "dark");
    expect(localStorage.getItem("kavlo:studio-theme")).toBe("dark");
    expect(screen.getByRole("button", { name: toLight.label })).toHaveTextContent(toLight.text);

    await user.click(screen.getByRole("button", { name: toLight.label }));
    expect(frameRoot(container)).toHaveAttribute("data-theme", "light");
    expect(localStorage.getItem("kavlo:studio-theme")).toBe("light");
  });
});

describe("StudioFrame sidebar", () => {
  it.each([
    ["ayse.kaya@studyo.com", "AY", "ayse.kaya"],
    ["x@y@z.com", "X@", "x"],
    ["çağ@studyo.com", "ÇA", "çağ"],
    [null, "KS", "Kavlo Studio"],
    ["", "KS", "Kavlo Studio"],
  ])("account %j shows badge %j and name %j", (email, badge, name) => {
    expect(accountLabels(email)).toEqual({ badge, name });
  });

  it("shows its blocks and marks the current view; the views keep their headers", async () => {
    render(<StudioFrame session={sessionFor("ayse@studyo.com")} />);
    expect(screen.getByLabelText("Kavlo Studio")).toHaveTextContent("Kavlo StudioPHOTO WORKSPACE");
    expect(screen.getByText("Sistem hazır")).toBeInTheDocument();
    expect(screen.getByText("Yerel + bulut bağlı")).toBeInTheDocument();
    expect(screen.getByText("Fotoğrafçı")).toBeInTheDocument();

    const nav = screen.getByRole("navigation", { name: "Ana menü" });
    const user = userEvent.setup();
    const views = [
      ["Albümler", "Galeriler ve seçimler", "Albümler"],
      ["RAW ayırma", "Seçimleri dosyala", "RAW dosyalarını ayır"],
      ["Bağlantılar", "Drive ve hesap", "Bağlantılar"],
    ];
    for (const [title, subtitle, heading] of views) {
      const button = within(nav).getByRole("button", { name: new RegExp(title!) });
      expect(button).toHaveTextContent(`${title}${subtitle}`);
      await user.click(button);
      expect(button).toHaveAttribute("aria-current", "page");
      expect(within(nav).getAllByRole("button").filter((b) => b.hasAttribute("aria-current"))).toHaveLength(1);
      expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(heading!);
    }
  });

  it("shows an album load error unchanged", async () => {
    service.listAlbums.mockResolvedValue({ data: null, error: "permission denied for table albums" });
    render(<StudioFrame session={sessionFor("ayse@studyo.com")} />);
    expect(await screen.findByRole("alert")).toHaveTextContent("permission denied for table albums");
  });
});

describe("useAlbums through the frame", () => {
  it("keeps the previous records when a reload fails", async () => {
    const album: AlbumRecord = {
      id: "a1", title: "Düğün", customer_name: null, selection_limit: null, selection_deadline: null,
      status: "draft", sync_status: "idle", drive_folder_id: null, share_token_hash: null, finalized_at: null,
      created_at: "2026-01-01T00:00:00Z",
    };
    const { renderHook } = await import("@testing-library/react");
    const { useAlbums } = await import("./useAlbums");
    service.listAlbums.mockResolvedValueOnce({ data: [album], error: null });
    const { result } = renderHook(() => useAlbums());
    await act(async () => undefined);
    expect(result.current).toMatchObject({ albums: [album], loading: false, error: null });

    service.listAlbums.mockResolvedValueOnce({ data: null, error: "network down" });
    await act(() => result.current.reload());
    expect(result.current).toMatchObject({ albums: [album], loading: false, error: "network down" });
  });
});
