/// <reference types="node" />
// Every table call of the service module against the real local studio service, through the real client library.
import { createClient } from "@supabase/supabase-js";
import * as path from "node:path";
import { frontendRoot, startStudioService, type StudioService } from "../../e2e/harness.mjs";
import type * as ServiceModule from "./index";
import type { NewPhoto } from "./types";

let studio: StudioService;
let service: typeof ServiceModule;

beforeAll(async () => {
  const binary = process.env.KAVLO_STUDIO_SERVICE ?? path.join(frontendRoot, "..", "service", "bin", "kavlo-service");
  studio = await startStudioService(binary);
  vi.stubEnv("VITE_SUPABASE_URL", studio.url);
  vi.stubEnv("VITE_SUPABASE_PUBLISHABLE_KEY", studio.publishableKey);
  vi.resetModules();
  service = await import("./index");
});

afterAll(async () => {
  await service?.signOut().catch(() => undefined);
  await studio?.stop();
});

function data<T>(result: { data: T; error: null } | { data: null; error: string }): T {
  expect(result.error).toBeNull();
  return result.data as T;
}

const hash = (digit: string) => digit.repeat(64);

describe("service module against the studio service", () => {
  it("signs up, reads and writes every table it owns, and signs out", async () => {
    const email = `servis.${process.pid}@studyo.com`;
    const session = data(await service.signUp(email, "parola123"));
    expect(session).toMatchObject({ email });
    expect(session!.accessToken).toMatch(/^[\w-]+\.[\w-]+\.[\w-]+$/);
    expect(data(await service.currentSession())).toEqual(session);
    expect(await service.signIn(email, "yanlis")).toEqual({ data: null, error: "Invalid login credentials" });
    const userId = session!.userId;

    // albums: insert two, list newest first with exactly the album columns.
    for (const title of ["Düğün", "Nişan"]) {
      data(await service.insertAlbum({
        owner_id: userId, title, customer_name: title === "Düğün" ? "Ayşe" : null, selection_limit: 20,
        selection_deadline: "2027-01-31T20:59:59.000Z", status: "draft", sync_status: "idle",
      }));
    }
    const albums = data(await service.listAlbums());
    expect(albums.map((album) => album.title)).toEqual(["Nişan", "Düğün"]);
    expect(Object.keys(albums[0]!)).toEqual([
      "id", "title", "customer_name", "selection_limit", "selection_deadline", "status", "sync_status",
      "drive_folder_id", "share_token_hash", "finalized_at", "created_at",
    ]);
    const album = albums[1]!;
    expect(album).toMatchObject({ customer_name: "Ayşe", selection_limit: 20, status: "draft", sync_status: "idle" });

    // A refused write comes back as the service's message.
    const refused = await service.insertAlbum({
      owner_id: userId, title: "x", customer_name: null, selection_limit: 0, selection_deadline: null,
      status: "draft", sync_status: "idle",
    });
    expect(refused.data).toBeNull();
    expect(refused.error).toMatch(/selection_limit|check constraint/);

    data(await service.updateAlbum(album.id, {
      share_token_hash: hash("a"), status: "active", sync_status: "ready", drive_folder_id: "folder-1",
    }));
    expect(data(await service.listAlbums())[1]).toMatchObject({
      id: album.id, share_token_hash: hash("a"), status: "active", sync_status: "ready", drive_folder_id: "folder-1",
    });

    // photos: 501 rows go in two calls; reads come back in album order.
    const rows: NewPhoto[] = Array.from({ length: 501 }, (_, index) => ({
      album_id: album.id, drive_file_id: `drive-${index}`, filename: `IMG_${String(index).padStart(4, "0")}.jpg`,
      base_filename: `IMG_${String(index).padStart(4, "0")}`, mime_type: "image/jpeg", size_bytes: 1000 + index,
      drive_modified_at: "2026-12-01T10:00:00.000Z", sort_order: 500 - index,
    }));
    data(await service.insertPhotos(rows));
    expect(data(await service.countAlbumPhotos(album.id))).toBe(501);
    const photos = data(await service.listAlbumPhotos(album.id));
    expect(photos).toHaveLength(501);
    expect(photos[0]).toMatchObject({ filename: "IMG_0500.jpg", base_filename: "IMG_0500", preview_path: null, sort_order: 0 });
    expect(Object.keys(photos[0]!)).toEqual(["id", "filename", "base_filename", "preview_path", "sort_order"]);
    const picked = [photos[3]!.id, photos[1]!.id];
    expect(data(await service.listPhotosByIds(picked)).map((photo) => photo.id)).toEqual([photos[1]!.id, photos[3]!.id]);
    expect(data(await service.listPhotosByIds([]))).toEqual([]);

    // The RPC records previews by Drive file id; the refresh-only read then keeps just those photos.
    data(await service.applyPhotoCacheResults(album.id, [
      { id: "drive-7", previewPath: `${hash("a")}/previews/drive-7.jpg`, originalPath: `${hash("a")}/originals/drive-7.jpg`, byteCount: 10 },
      { id: "drive-2", previewPath: `${hash("a")}/previews/drive-2.jpg`, originalPath: `${hash("a")}/originals/drive-2.jpg`, byteCount: 10 },
    ]));
    expect(data(await service.listPhotosForCache(album.id, { refreshOnly: true }))).toEqual([
      { drive_file_id: "drive-7", mime_type: "image/jpeg", preview_path: `${hash("a")}/previews/drive-7.jpg` },
      { drive_file_id: "drive-2", mime_type: "image/jpeg", preview_path: `${hash("a")}/previews/drive-2.jpg` },
    ]);
    expect(data(await service.listPhotosForCache(album.id, { refreshOnly: false }))).toHaveLength(501);

    // selections: written by the client gallery, read here.
    const gallery = createClient(studio.url, studio.publishableKey, { auth: { persistSession: false } });
    const shareToken = "Zm90b2dyYWZjaS1wYXlsYXNpbS1iYWdsYW50aXNpMDE";
    const tokenHash = Array.from(
      new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(shareToken))),
      (byte) => byte.toString(16).padStart(2, "0"),
    ).join("");
    data(await service.updateAlbum(album.id, { share_token_hash: tokenHash }));
    const previewed = data(await service.listAlbumPhotos(album.id)).find((photo) => photo.preview_path !== null)!;
    const pick = await gallery.rpc("set_gallery_selection", { p_share_token: shareToken, p_photo_id: previewed.id, p_selected: true });
    expect(pick.error).toBeNull();
    expect(data(await service.listSelectedPhotoIds(album.id))).toEqual([previewed.id]);

    data(await service.deleteAlbumPhotos(album.id));
    expect(data(await service.countAlbumPhotos(album.id))).toBe(0);

    // google_connections: the second upsert of the same account replaces the first.
    for (const scopes of [["openid"], ["openid", "https://www.googleapis.com/auth/drive.readonly"]]) {
      data(await service.upsertGoogleConnection({
        owner_id: userId, google_account_email: "foto@gmail.com", refresh_token_ciphertext: null,
        granted_scopes: scopes, token_status: "active",
      }));
    }

    await service.signOut();
    expect(data(await service.currentSession())).toBeNull();
  });
});
