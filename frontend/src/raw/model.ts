// Pure pieces of the RAW workflow: which albums qualify, the photo record the screen keeps, and the small
// text rules of the screen. Kept apart from the components so they read as plain data rules.
import type { PickPhoto } from "../picklist";
import type { AlbumRecord, PhotoRecord } from "../service";

export type InputMode = "web" | "manual";

/** An album photo as the workflow holds it. */
export type RawPhoto = PickPhoto;

/** Albums past "draft" whose gallery is ready, in the order given (the frame's newest-first order). */
export function eligibleAlbums(albums: readonly AlbumRecord[]): AlbumRecord[] {
  return albums.filter((album) => album.status !== "draft" && album.sync_status === "ready");
}

/** The chooser entry of an album: its title, " · " and its customer name. */
export function albumOptionLabel(album: AlbumRecord): string {
  const customer = album.customer_name?.trim() ? album.customer_name : "Müşteri";
  return `${album.title} · ${customer}`;
}

export function toRawPhoto(row: PhotoRecord): RawPhoto {
  return { id: row.id, filename: row.filename, baseFilename: row.base_filename, previewPath: row.preview_path };
}

/**
 * The name sent to the scan for a photo. The import always writes the base name; a row without one still
 * scans under its file name (the scan drops the extension itself) instead of silently vanishing from the report.
 */
export function scanName(photo: RawPhoto): string {
  return photo.baseFilename !== "" ? photo.baseFilename : photo.filename;
}

/** Identifiers read from an image, appended one per line after the text typed so far. */
export function appendIds(text: string, ids: readonly string[]): string {
  const former = text.trim();
  const added = ids.join("\n");
  return former === "" ? added : `${former}\n${added}`;
}

/** The part of a path after its last "/". */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/** A tile's stand-in when it has no preview: its 1-based position, two digits at least. */
export function tileNumber(index: number): string {
  return String(index + 1).padStart(2, "0");
}
