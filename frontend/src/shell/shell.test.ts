import * as shell from "./index";
import type { KavloShellBridge } from "./types";

function install(answer: (command: string, args: Record<string, unknown>) => Promise<unknown>) {
  const invoke = vi.fn(answer);
  const openDialog = vi.fn(async () => "/home/foto/RAW");
  window.__KAVLO_SHELL__ = { isDesktopShell: true, invoke, openDialog } satisfies KavloShellBridge;
  return { invoke, openDialog };
}

afterEach(() => {
  delete window.__KAVLO_SHELL__;
});

const client = { clientId: "id.apps.googleusercontent.com", clientSecret: "secret" };

describe("shell", () => {
  it.each([
    ["scanRaws", () => shell.scanRaws({ selectedBaseFilenames: ["A"], sourceDirectory: "/raw" }),
      "scan_raws", { selectedBaseFilenames: ["A"], sourceDirectory: "/raw" }],
    ["copyRaws", () => shell.copyRaws({ matches: [{ baseFilename: "A", rawPath: "/raw/A.CR3" }], destinationDirectory: "/out" }),
      "copy_raws", { matches: [{ baseFilename: "A", rawPath: "/raw/A.CR3" }], destinationDirectory: "/out" }],
    ["extractPhotoIdsWithGemini",
      () => shell.extractPhotoIdsWithGemini({ imagePath: "/l.png", supabaseUrl: "u", publishableKey: "k", accessToken: "t" }),
      "extract_photo_ids_with_gemini", { imagePath: "/l.png", supabaseUrl: "u", publishableKey: "k", accessToken: "t" }],
    ["prepareGalleryCache",
      () => shell.prepareGalleryCache({ ...client, email: "e", supabaseUrl: "u", supabasePublishableKey: "k",
        supabaseAccessToken: "t", cachePrefix: "a".repeat(64), photos: [{ id: "d1", mimeType: "image/png" }] }),
      "prepare_gallery_cache", { ...client, email: "e", supabaseUrl: "u", supabasePublishableKey: "k",
        supabaseAccessToken: "t", cachePrefix: "a".repeat(64), photos: [{ id: "d1", mimeType: "image/png" }] }],
    ["listGoogleDriveFolders at the top", () => shell.listGoogleDriveFolders({ ...client, email: "e" }),
      "list_google_drive_folders", { ...client, email: "e", parentId: null }],
    ["listGoogleDriveFolders in a folder", () => shell.listGoogleDriveFolders({ ...client, email: "e", parentId: "p1" }),
      "list_google_drive_folders", { ...client, email: "e", parentId: "p1" }],
    ["listGoogleDrivePhotos", () => shell.listGoogleDrivePhotos({ ...client, email: "e", folderId: "f1" }),
      "list_google_drive_photos", { ...client, email: "e", folderId: "f1" }],
    ["connectGoogleDrive", () => shell.connectGoogleDrive(client), "connect_google_drive", client],
  ] as const)("%s calls its command with its arguments and answers the result", async (_name, run, command, args) => {
    const { invoke } = install(async () => ({ answer: command }));
    expect(shell.isDesktopShell()).toBe(true);
    await expect(run()).resolves.toEqual({ answer: command });
    expect(invoke).toHaveBeenCalledExactlyOnceWith(command, args);
  });

  it("passes the core's error text through unchanged", async () => {
    install(async () => Promise.reject("Seçilen RAW kaynak klasörü okunamıyor."));
    await expect(shell.scanRaws({ selectedBaseFilenames: [], sourceDirectory: "/yok" })).rejects.toThrow(
      new Error("Seçilen RAW kaynak klasörü okunamıyor."),
    );
  });

  it("opens the shell's dialog and answers its path", async () => {
    const { openDialog } = install(async () => null);
    await expect(shell.openDialog({ directory: true })).resolves.toBe("/home/foto/RAW");
    expect(openDialog).toHaveBeenCalledWith({ directory: true });
  });

  it("outside the desktop shell refuses every call without touching anything", async () => {
    expect(shell.isDesktopShell()).toBe(false);
    await expect(shell.connectGoogleDrive(client)).rejects.toThrow(shell.outsideShellMessage);
    await expect(shell.openDialog({ directory: true })).rejects.toThrow(shell.outsideShellMessage);
  });

  it.each([
    ["a string", "metin", "metin"],
    ["an Error", new Error("hata"), "hata"],
    ["anything else", 42, "42"],
  ])("errorText of %s", (_name, reason, text) => {
    expect(shell.errorText(reason)).toBe(text);
  });
});
