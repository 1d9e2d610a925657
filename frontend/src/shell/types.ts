// Records exchanged with the desktop core over the bridge. Keys and JSON types are the core's own.

export interface RawMatch {
  baseFilename: string;
  rawPath: string;
}

export interface RawAmbiguity {
  baseFilename: string;
  candidates: string[];
}

export interface RawMatchReport {
  matches: RawMatch[];
  missing: string[];
  ambiguous: RawAmbiguity[];
  ignoredCount: number;
}

export interface CopyFailure {
  path: string;
  reason: string;
}

export interface CopyReport {
  copied: string[];
  alreadyPresent: string[];
  collisions: string[];
  failed: CopyFailure[];
}

export interface GeminiIdExtraction {
  ids: string[];
  model: string;
}

export interface GalleryCachePhoto {
  id: string;
  mimeType: string;
}

export interface CachedGalleryPhoto {
  id: string;
  previewPath: string;
  originalPath: string;
  byteCount: number;
}

export interface GalleryCacheFailure {
  id: string;
  reason: string;
}

export interface GalleryCacheReport {
  cached: CachedGalleryPhoto[];
  failed: GalleryCacheFailure[];
}

export interface GoogleDriveFolder {
  id: string;
  name: string;
  modifiedTime: string | null;
  parents: string[];
}

export interface GoogleDrivePhoto {
  id: string;
  name: string;
  mimeType: string;
  sizeBytes: number | null;
  modifiedTime: string | null;
}

export interface GoogleConnectionResult {
  email: string;
  displayName: string | null;
  scopes: string[];
}

export interface ScanRawsArgs {
  selectedBaseFilenames: string[];
  sourceDirectory: string;
}

export interface CopyRawsArgs {
  matches: RawMatch[];
  destinationDirectory: string;
}

export interface ExtractPhotoIdsArgs {
  imagePath: string;
  supabaseUrl: string;
  publishableKey: string;
  accessToken: string;
}

export interface GoogleClientArgs {
  clientId: string;
  clientSecret: string;
}

export interface PrepareGalleryCacheArgs extends GoogleClientArgs {
  email: string;
  supabaseUrl: string;
  supabasePublishableKey: string;
  supabaseAccessToken: string;
  cachePrefix: string;
  photos: GalleryCachePhoto[];
}

export interface ListDriveFoldersArgs extends GoogleClientArgs {
  email: string;
  /** Folder whose sub-folders are listed; absent or null lists the top of "Drive'ım". */
  parentId?: string | null;
}

export interface ListDrivePhotosArgs extends GoogleClientArgs {
  email: string;
  folderId: string;
}

export type ConnectGoogleDriveArgs = GoogleClientArgs;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory: boolean;
  multiple?: false;
  title?: string;
  filters?: DialogFilter[];
}

/** The global the desktop shell injects before any page script runs. */
export interface KavloShellBridge {
  readonly isDesktopShell: true;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  openDialog(options: OpenDialogOptions): Promise<string | null>;
}

declare global {
  interface Window {
    __KAVLO_SHELL__?: KavloShellBridge;
  }
}
