// The only code that touches the desktop bridge. Every command has one typed function here; a failed call
// rejects with an Error whose message is the core's text, unchanged, so screens can show it as it is.
import type {
  ConnectGoogleDriveArgs,
  CopyRawsArgs,
  CopyReport,
  ExtractPhotoIdsArgs,
  GalleryCacheReport,
  GeminiIdExtraction,
  GoogleConnectionResult,
  GoogleDriveFolder,
  GoogleDrivePhoto,
  KavloShellBridge,
  ListDriveFoldersArgs,
  ListDrivePhotosArgs,
  OpenDialogOptions,
  PrepareGalleryCacheArgs,
  RawMatchReport,
  ScanRawsArgs,
} from "./types";

export type * from "./types";

/** Shown when a desktop-only operation is attempted in a plain browser. */
export const outsideShellMessage = "Bu işlem yalnızca Kavlo Studio masaüstü uygulamasında kullanılabilir.";

function bridge(): KavloShellBridge | undefined {
  const candidate = typeof window === "undefined" ? undefined : window.__KAVLO_SHELL__;
  return candidate?.isDesktopShell === true ? candidate : undefined;
}

/** True when the page runs inside the studio window. */
export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

/** The text of a rejection, whatever form it took. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

async function call<T>(command: string, args: object): Promise<T> {
  const shell = bridge();
  if (!shell) throw new Error(outsideShellMessage);
  try {
    return (await shell.invoke(command, { ...args })) as T;
  } catch (reason) {
    throw new Error(errorText(reason));
  }
}

/** The shell's file dialog: one folder, or one file under the given filter. Null when cancelled. */
export async function openDialog(options: OpenDialogOptions): Promise<string | null> {
  const shell = bridge();
  if (!shell) throw new Error(outsideShellMessage);
  try {
    return await shell.openDialog(options);
  } catch (reason) {
    throw new Error(errorText(reason));
  }
}

export function scanRaws(args: ScanRawsArgs): Promise<RawMatchReport> {
  return call("scan_raws", args);
}

export function copyRaws(args: CopyRawsArgs): Promise<CopyReport> {
  return call("copy_raws", args);
}

export function extractPhotoIdsWithGemini(args: ExtractPhotoIdsArgs): Promise<GeminiIdExtraction> {
  return call("extract_photo_ids_with_gemini", args);
}

export function prepareGalleryCache(args: PrepareGalleryCacheArgs): Promise<GalleryCacheReport> {
  return call("prepare_gallery_cache", args);
}

export function listGoogleDriveFolders(args: ListDriveFoldersArgs): Promise<GoogleDriveFolder[]> {
  return call("list_google_drive_folders", { ...args, parentId: args.parentId ?? null });
}

export function listGoogleDrivePhotos(args: ListDrivePhotosArgs): Promise<GoogleDrivePhoto[]> {
  return call("list_google_drive_photos", args);
}

export function connectGoogleDrive(args: ConnectGoogleDriveArgs): Promise<GoogleConnectionResult> {
  return call("connect_google_drive", args);
}
