// The only module that owns the hosted service's client. Screens call one function per table call and get
// either data or the service's message; nothing else in the page talks to the service.
import { createClient, type Session, type SupabaseClient } from "@supabase/supabase-js";
import { settings } from "../config";
import type {
  AlbumChanges,
  AlbumRecord,
  CachePhotoRecord,
  GoogleConnectionRecord,
  NewAlbum,
  NewPhoto,
  PhotoCacheResult,
  PhotoRecord,
  ServiceResult,
  StudioSession,
} from "./types";

export type * from "./types";

const albumColumns =
  "id,title,customer_name,selection_limit,selection_deadline,status,sync_status,drive_folder_id,share_token_hash,finalized_at,created_at";
const photoColumns = "id,filename,base_filename,preview_path,sort_order";
const cachePhotoColumns = "drive_file_id,mime_type,preview_path";

/** Rows per photo insert call; large albums go in several calls. */
export const photoInsertBatchSize = 500;

let client: SupabaseClient | undefined;

// Made on first use, so an unconfigured page never builds a client.
function service(): SupabaseClient {
  client ??= createClient(settings.serviceUrl, settings.publishableKey, {
    auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false },
  });
  return client;
}

function toStudioSession(session: Session | null): StudioSession | null {
  if (!session) return null;
  return { accessToken: session.access_token, userId: session.user.id, email: session.user.email ?? null };
}

function ok<T>(data: T): ServiceResult<T> {
  return { data, error: null };
}

function failed<T>(error: { message: string }): ServiceResult<T> {
  return { data: null, error: error.message };
}

// ---- Auth ----

/** The stored session, if any. */
export async function currentSession(): Promise<ServiceResult<StudioSession | null>> {
  const { data, error } = await service().auth.getSession();
  return error ? failed(error) : ok(toStudioSession(data.session));
}

/** Calls `listener` with the session (or null) after every auth change; returns the unsubscribe function. */
export function onSessionChange(listener: (session: StudioSession | null) => void): () => void {
  const { data } = service().auth.onAuthStateChange((_event, session) => listener(toStudioSession(session)));
  return () => data.subscription.unsubscribe();
}

export async function signIn(email: string, password: string): Promise<ServiceResult<StudioSession | null>> {
  const { data, error } = await service().auth.signInWithPassword({ email, password });
  return error ? failed(error) : ok(toStudioSession(data.session));
}

/** Creates an account; the session is null while the service waits for the e-mail to be confirmed. */
export async function signUp(email: string, password: string): Promise<ServiceResult<StudioSession | null>> {
  const { data, error } = await service().auth.signUp({ email, password });
  return error ? failed(error) : ok(toStudioSession(data.session));
}

export async function signOut(): Promise<void> {
  await service().auth.signOut();
}

// ---- albums ----

/** Every album of the signed-in photographer, newest first. */
export async function listAlbums(): Promise<ServiceResult<AlbumRecord[]>> {
  const { data, error } = await service()
    .from("albums")
    .select(albumColumns)
    .order("created_at", { ascending: false });
  return error ? failed(error) : ok((data ?? []) as AlbumRecord[]);
}

export async function insertAlbum(album: NewAlbum): Promise<ServiceResult<null>> {
  const { error } = await service().from("albums").insert(album);
  return error ? failed(error) : ok(null);
}

export async function updateAlbum(albumId: string, changes: AlbumChanges): Promise<ServiceResult<null>> {
  const { error } = await service().from("albums").update(changes).eq("id", albumId);
  return error ? failed(error) : ok(null);
}

// ---- photos ----

export async function countAlbumPhotos(albumId: string): Promise<ServiceResult<number>> {
  const { count, error } = await service()
    .from("photos")
    .select("id", { count: "exact", head: true })
    .eq("album_id", albumId);
  return error ? failed(error) : ok(count ?? 0);
}

/** The album's photos in their album order. */
export async function listAlbumPhotos(albumId: string): Promise<ServiceResult<PhotoRecord[]>> {
  const { data, error } = await service()
    .from("photos")
    .select(photoColumns)
    .eq("album_id", albumId)
    .order("sort_order", { ascending: true });
  return error ? failed(error) : ok((data ?? []) as PhotoRecord[]);
}

/** The photos with the given ids, in album order. */
export async function listPhotosByIds(photoIds: readonly string[]): Promise<ServiceResult<PhotoRecord[]>> {
  if (photoIds.length === 0) return ok([]);
  const { data, error } = await service()
    .from("photos")
    .select(photoColumns)
    .in("id", [...photoIds])
    .order("sort_order", { ascending: true });
  return error ? failed(error) : ok((data ?? []) as PhotoRecord[]);
}

/** The album's photos as the gallery cache needs them; `refreshOnly` keeps those already shown in the gallery. */
export async function listPhotosForCache(
  albumId: string,
  options: { refreshOnly: boolean },
): Promise<ServiceResult<CachePhotoRecord[]>> {
  let query = service().from("photos").select(cachePhotoColumns).eq("album_id", albumId);
  if (options.refreshOnly) query = query.not("preview_path", "is", null);
  const { data, error } = await query.order("sort_order", { ascending: true });
  return error ? failed(error) : ok((data ?? []) as CachePhotoRecord[]);
}

export async function deleteAlbumPhotos(albumId: string): Promise<ServiceResult<null>> {
  const { error } = await service().from("photos").delete().eq("album_id", albumId);
  return error ? failed(error) : ok(null);
}

/** Inserts the rows in calls of at most 500; stops at the first error. */
export async function insertPhotos(rows: readonly NewPhoto[]): Promise<ServiceResult<null>> {
  for (let start = 0; start < rows.length; start += photoInsertBatchSize) {
    const { error } = await service()
      .from("photos")
      .insert(rows.slice(start, start + photoInsertBatchSize));
    if (error) return failed(error);
  }
  return ok(null);
}

// ---- selections ----

/** Ids of the photos the client picked in the album. */
export async function listSelectedPhotoIds(albumId: string): Promise<ServiceResult<string[]>> {
  const { data, error } = await service().from("selections").select("photo_id").eq("album_id", albumId);
  return error ? failed(error) : ok(((data ?? []) as { photo_id: string }[]).map((row) => row.photo_id));
}

// ---- google_connections ----

export async function upsertGoogleConnection(connection: GoogleConnectionRecord): Promise<ServiceResult<null>> {
  const { error } = await service()
    .from("google_connections")
    .upsert(connection, { onConflict: "owner_id,google_account_email" });
  return error ? failed(error) : ok(null);
}

// ---- RPC ----

/** Records the cached previews of an album's photos. */
export async function applyPhotoCacheResults(
  albumId: string,
  items: readonly PhotoCacheResult[],
): Promise<ServiceResult<null>> {
  const { error } = await service().rpc("apply_photo_cache_results", { p_album_id: albumId, p_items: items });
  return error ? failed(error) : ok(null);
}

// ---- storage ----

/** Public address of an object in the gallery bucket; each path segment is URI-component encoded. */
export function publicObjectUrl(objectPath: string, serviceUrl: string = settings.serviceUrl): string {
  const base = serviceUrl.endsWith("/") ? serviceUrl.slice(0, -1) : serviceUrl;
  const encoded = objectPath.split("/").map(encodeURIComponent).join("/");
  return `${base}/storage/v1/object/public/gallery-cache/${encoded}`;
}
