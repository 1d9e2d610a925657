// Rows of the hosted studio service as the page reads and writes them.

export type AlbumStatus = "draft" | "active" | "selection_completed" | "archived";
export type SyncStatus = "idle" | "queued" | "syncing" | "ready" | "failed";

export interface AlbumRecord {
  id: string;
  title: string;
  customer_name: string | null;
  selection_limit: number | null;
  selection_deadline: string | null;
  status: AlbumStatus | string;
  sync_status: SyncStatus | string;
  drive_folder_id: string | null;
  share_token_hash: string | null;
  finalized_at: string | null;
  created_at: string;
}

export interface NewAlbum {
  owner_id: string;
  title: string;
  customer_name: string | null;
  selection_limit: number | null;
  selection_deadline: string | null;
  status: AlbumStatus;
  sync_status: SyncStatus;
}

export interface AlbumChanges {
  share_token_hash?: string | null;
  status?: AlbumStatus;
  sync_status?: SyncStatus;
  drive_folder_id?: string | null;
}

export interface PhotoRecord {
  id: string;
  filename: string;
  base_filename: string;
  preview_path: string | null;
  sort_order: number;
}

export interface CachePhotoRecord {
  drive_file_id: string;
  mime_type: string;
  preview_path: string | null;
}

export interface NewPhoto {
  album_id: string;
  drive_file_id: string;
  filename: string;
  base_filename: string;
  mime_type: string;
  size_bytes: number | null;
  drive_modified_at: string | null;
  sort_order: number;
}

export interface GoogleConnectionRecord {
  owner_id: string;
  google_account_email: string;
  refresh_token_ciphertext: string | null;
  granted_scopes: string[];
  token_status: string;
}

/** One item of the gallery cache report's `cached` list, as the RPC takes it. */
export interface PhotoCacheResult {
  id: string;
  previewPath: string;
  originalPath: string;
  byteCount: number;
}

/** What the page keeps of a sign-in session. */
export interface StudioSession {
  accessToken: string;
  userId: string;
  email: string | null;
}

/** A call's outcome: its data, or the service's error message to show unchanged. */
export type ServiceResult<T> = { data: T; error: null } | { data: null; error: string };
