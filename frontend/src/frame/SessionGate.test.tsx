import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import * as service from "../service/__mocks__";
import { sessionFor } from "../test/session";
import { SessionGate } from "./SessionGate";

vi.mock("../service");

beforeEach(() => {
  service.resetServiceMock();
  localStorage.clear();
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const frameShown = () => screen.queryByRole("navigation", { name: "Ana menü" });
const signInShown = () => screen.queryByRole("heading", { name: "Tekrar hoş geldiniz" });

describe("SessionGate", () => {
  it("without settings shows the configuration screen and calls nothing", () => {
    render(<SessionGate configured={false} />);
    expect(screen.getByRole("heading")).toHaveTextContent("Supabase bağlantısı gerekli");
    expect(
      screen.getByText("VITE_SUPABASE_URL ve VITE_SUPABASE_PUBLISHABLE_KEY değerlerini yapılandırın."),
    ).toBeInTheDocument();
    expect(service.currentSession).not.toHaveBeenCalled();
    expect(service.onSessionChange).not.toHaveBeenCalled();
    expect(signInShown()).toBeNull();
  });

  it("goes from the loading screen straight to the frame when a session is stored", async () => {
    const stored = deferred<{ data: ReturnType<typeof sessionFor>; error: null }>();
    service.currentSession.mockReturnValue(stored.promise);
    render(<SessionGate configured />);
    expect(screen.getByText("Stüdyo hazırlanıyor…")).toBeInTheDocument();
    expect(signInShown()).toBeNull();

    await act(async () => stored.resolve({ data: sessionFor("ayse@studyo.com"), error: null }));
    expect(frameShown()).not.toBeNull();
    expect(screen.queryByText("Stüdyo hazırlanıyor…")).toBeNull();
    expect(service.listAlbums).toHaveBeenCalled();
  });

  it("follows auth changes: sign-in, token renewal without disturbing the frame, sign-out", async () => {
    render(<SessionGate configured />);
    expect(await screen.findByRole("heading", { name: "Tekrar hoş geldiniz" })).toBeInTheDocument();

    await act(async () => service.emitSessionChange(sessionFor("ayse@studyo.com", "token-1")));
    expect(frameShown()).not.toBeNull();
    const user = userEvent.setup();
    const nav = screen.getByRole("navigation", { name: "Ana menü" });
    await user.click(within(nav).getByRole("button", { name: /RAW ayırma/ }));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("RAW dosyalarını ayır");

    // A refreshed token replaces the session; the frame keeps its view and does not reload.
    const loadsBefore = service.listAlbums.mock.calls.length;
    await act(async () => service.emitSessionChange(sessionFor("ayse@studyo.com", "token-2")));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("RAW dosyalarını ayır");
    expect(service.listAlbums).toHaveBeenCalledTimes(loadsBefore);

    await user.click(screen.getByRole("button", { name: /Çıkış yap/ }));
    expect(service.signOut).toHaveBeenCalledTimes(1);
    expect(signInShown()).not.toBeNull();

    // The next sign-in starts the frame afresh.
    await act(async () => service.emitSessionChange(sessionFor("ayse@studyo.com", "token-3")));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Albümler");
  });

  it("a refresh the service refuses returns to sign-in", async () => {
    service.currentSession.mockResolvedValue({ data: sessionFor("ayse@studyo.com"), error: null });
    render(<SessionGate configured />);
    expect(await screen.findByRole("navigation", { name: "Ana menü" })).toBeInTheDocument();
    await act(async () => service.emitSessionChange(null));
    expect(signInShown()).not.toBeNull();
  });

  it("ends its subscription when it goes away", async () => {
    const { unmount } = render(<SessionGate configured />);
    await screen.findByRole("heading", { name: "Tekrar hoş geldiniz" });
    expect(service.subscriberCount()).toBe(1);
    unmount();
    expect(service.subscriberCount()).toBe(0);
  });
});
