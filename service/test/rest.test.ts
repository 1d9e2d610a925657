import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { authHeaders, client, request, signUp, startTestService, type SignedIn, type TestService } from "./helpers.ts";

let service: TestService;
let alice: SignedIn;
let bob: SignedIn;

before(async () => {
  service = await startTestService();
  alice = await signUp(service, "alice");
  bob = await signUp(service, "bob");
});
after(async () => {
  await service?.stop();
});

const ALBUM_COLUMNS =
  "id, title, customer_name, selection_limit, selection_deadline, status, sync_status, drive_folder_id, share_token_hash, finalized_at, created_at";

function hashOf(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

async function createAlbum(user: SignedIn, title: string, extra: Record<string, unknown> = {}): Promise<string> {
  const { data, error } = await user.client
    .from("albums")
    .insert({ owner_id: user.userId, title, customer_name: null, selection_limit: null, selection_deadline: null, status: "draft", sync_status: "idle", ...extra })
    .select("id")
    .single();
  assert.equal(error, null);
  return (data as { id: string }).id;
}

function photoRows(albumId: string, count: number, start = 0) {
  return Array.from({ length: count }, (_, i) => ({
    album_id: albumId,
    drive_file_id: `drive-${start + i}`,
    filename: `IMG_${String(start + i).padStart(4, "0")}.jpg`,
    base_filename: `IMG_${String(start + i).padStart(4, "0")}`,
    mime_type: "image/jpeg",
    size_bytes: 1000 + i,
    drive_modified_at: "2026-05-01T10:00:00.000Z",
    sort_order: start + i,
  }));
}

describe("the table calls the studio makes", () => {
  test("albums: insert as the album form does, then select newest first with the frame's columns", async () => {
    const deadline = "2026-06-30T20:59:59.000Z";
    const first = await alice.client.from("albums").insert({
      owner_id: alice.userId,
      title: "Düğün — Ayşe & Can",
      customer_name: "Ayşe",
      selection_limit: 40,
      selection_deadline: deadline,
      status: "draft",
      sync_status: "idle",
    });
    assert.equal(first.error, null);
    assert.equal(first.status, 201);
    await createAlbum(alice, "Nişan");

    const { data, error } = await alice.client.from("albums").select(ALBUM_COLUMNS).order("created_at", { ascending: false });
    assert.equal(error, null);
    const rows = data as unknown as Record<string, unknown>[];
    assert.deepEqual(rows.map((row) => row.title), ["Nişan", "Düğün — Ayşe & Can"]);
    assert.deepEqual(Object.keys(rows[1]!), ALBUM_COLUMNS.split(", "));
    assert.deepEqual(
      { ...rows[1], id: undefined, created_at: undefined },
      {
        id: undefined,
        title: "Düğün — Ayşe & Can",
        customer_name: "Ayşe",
        selection_limit: 40,
        selection_deadline: "2026-06-30T20:59:59+00:00",
        status: "draft",
        sync_status: "idle",
        drive_folder_id: null,
        share_token_hash: null,
        finalized_at: null,
        created_at: undefined,
      },
    );
  });

  test("albums: update by id, as the import and publish runs do", async () => {
    const id = await createAlbum(alice, "Mezuniyet");
    const hash = hashOf("share-token-mezuniyet-0001");
    const updates = [{ drive_folder_id: "folder-1", sync_status: "syncing" }, { sync_status: "ready" }, { share_token_hash: hash, sync_status: "syncing" }, { status: "active", sync_status: "ready" }];
    for (const update of updates) {
      const { error, status } = await alice.client.from("albums").update(update).eq("id", id);
      assert.equal(error, null);
      assert.equal(status, 204);
    }
    const { data } = await alice.client.from("albums").select("status, sync_status, drive_folder_id, share_token_hash").eq("id", id).single();
    assert.deepEqual(data, { status: "active", sync_status: "ready", drive_folder_id: "folder-1", share_token_hash: hash });
  });

  test("photos: delete, insert in slices of 500, exact count, selects by album and by id list, refresh-only filter", async () => {
    const albumId = await createAlbum(alice, "Büyük klasör");
    await alice.client.from("photos").insert(photoRows(albumId, 3));
    const removed = await alice.client.from("photos").delete().eq("album_id", albumId);
    assert.equal(removed.error, null);

    const rows = photoRows(albumId, 1234);
    for (let i = 0; i < rows.length; i += 500) {
      const { error } = await alice.client.from("photos").insert(rows.slice(i, i + 500));
      assert.equal(error, null);
    }
    const counted = await alice.client.from("photos").select("*", { count: "exact", head: true }).eq("album_id", albumId);
    assert.equal(counted.error, null);
    assert.equal(counted.count, 1234);
    assert.equal(counted.data, null);

    const listed = await alice.client.from("photos").select("id, filename, base_filename, preview_path, sort_order").eq("album_id", albumId).order("sort_order");
    assert.equal(listed.error, null);
    const photos = listed.data as { id: string; filename: string; sort_order: number }[];
    assert.equal(photos.length, 1234);
    assert.deepEqual(photos.map((p) => p.sort_order), Array.from({ length: 1234 }, (_, i) => i));
    assert.deepEqual(Object.keys(photos[0]!), ["id", "filename", "base_filename", "preview_path", "sort_order"]);

    const picked = [photos[7]!.id, photos[2]!.id, photos[1100]!.id];
    const byIds = await alice.client.from("photos").select("id, filename, base_filename, preview_path, sort_order").in("id", picked).order("sort_order");
    assert.deepEqual((byIds.data as { filename: string }[]).map((p) => p.filename), ["IMG_0002.jpg", "IMG_0007.jpg", "IMG_1100.jpg"]);

    const applied = await alice.client.rpc("apply_photo_cache_results", {
      p_album_id: albumId,
      p_items: [{ id: "drive-5", previewPath: `${"a".repeat(64)}/previews/drive-5.jpg`, originalPath: `${"a".repeat(64)}/originals/drive-5.jpg`, byteCount: 10 }],
    });
    assert.equal(applied.error, null);
    assert.equal(applied.data, 1);
    const refresh = await alice.client.from("photos").select("drive_file_id, mime_type, preview_path").eq("album_id", albumId).not("preview_path", "is", null).order("sort_order");
    assert.equal(refresh.error, null);
    assert.deepEqual(refresh.data, [{ drive_file_id: "drive-5", mime_type: "image/jpeg", preview_path: `${"a".repeat(64)}/previews/drive-5.jpg` }]);
  });

  test("selections: the photographer reads the picks of an album by photo_id", async () => {
    const albumId = await createAlbum(alice, "Seçimli");
    await alice.client.from("photos").insert(photoRows(albumId, 3));
    const token = "gallery-token-secimli-000000000001";
    await alice.client.from("albums").update({ share_token_hash: hashOf(token), status: "active", sync_status: "ready" }).eq("id", albumId);
    const { data: photos } = await alice.client.from("photos").select("id, drive_file_id").eq("album_id", albumId).order("sort_order");
    const list = photos as { id: string; drive_file_id: string }[];
    await alice.client.rpc("apply_photo_cache_results", {
      p_album_id: albumId,
      p_items: list.map((p) => ({ id: p.drive_file_id, previewPath: `${hashOf(token)}/previews/${p.drive_file_id}.jpg`, originalPath: "x", byteCount: 0 })),
    });
    // The client gallery records picks through the share-token function, as the anonymous role.
    for (const photo of [list[2]!, list[0]!]) {
      const { error } = await client(service).rpc("set_gallery_selection", { p_share_token: token, p_photo_id: photo.id, p_selected: true });
      assert.equal(error, null);
    }
    const { data, error } = await alice.client.from("selections").select("photo_id").eq("album_id", albumId);
    assert.equal(error, null);
    assert.deepEqual(new Set((data as { photo_id: string }[]).map((s) => s.photo_id)), new Set([list[2]!.id, list[0]!.id]));
  });

  test("google_connections: upsert on owner and account e-mail updates the one row", async () => {
    const row = {
      owner_id: alice.userId,
      google_account_email: "studio@gmail.com",
      refresh_token_ciphertext: "stored-in-macos-keychain",
      granted_scopes: ["openid", "https://www.googleapis.com/auth/drive.readonly"],
      token_status: "active",
    };
    for (const scopes of [row.granted_scopes, ["openid", "email"]]) {
      const { error } = await alice.client.from("google_connections").upsert({ ...row, granted_scopes: scopes }, { onConflict: "owner_id,google_account_email" });
      assert.equal(error, null);
    }
    const { data } = await alice.client.from("google_connections").select("google_account_email, granted_scopes, token_status");
    assert.deepEqual(data, [{ google_account_email: "studio@gmail.com", granted_scopes: ["openid", "email"], token_status: "active" }]);
  });
});

describe("row-level security between two photographers", () => {
  test("one cannot read, change, delete or fill the other's albums", async () => {
    const albumId = await createAlbum(alice, "Alice'in albümü");
    await alice.client.from("photos").insert(photoRows(albumId, 2));

    const seen = await bob.client.from("albums").select("id").eq("id", albumId);
    assert.deepEqual(seen.data, []);
    const photos = await bob.client.from("photos").select("id", { count: "exact", head: true }).eq("album_id", albumId);
    assert.equal(photos.count, 0);

    const changed = await bob.client.from("albums").update({ title: "ele geçirildi" }).eq("id", albumId).select("id");
    assert.deepEqual(changed.data, []);
    const deleted = await bob.client.from("photos").delete().eq("album_id", albumId).select("id");
    assert.deepEqual(deleted.data, []);

    const intruding = await bob.client.from("photos").insert(photoRows(albumId, 1));
    assert.equal(intruding.error?.code, "42501");
    assert.equal(intruding.error?.message, 'new row violates row-level security policy for table "photos"');
    assert.equal(intruding.status, 403);

    const stolen = await bob.client.from("albums").insert({ owner_id: alice.userId, title: "sahte" });
    assert.equal(stolen.error?.code, "42501");

    const { data } = await alice.client.from("albums").select("title").eq("id", albumId).single();
    assert.deepEqual(data, { title: "Alice'in albümü" });
    const count = await alice.client.from("photos").select("*", { count: "exact", head: true }).eq("album_id", albumId);
    assert.equal(count.count, 2);
  });

  test("the cache RPC refuses a caller who does not own the album and changes nothing", async () => {
    const albumId = await createAlbum(alice, "RPC");
    await alice.client.from("photos").insert(photoRows(albumId, 1));
    const items = [{ id: "drive-0", previewPath: "x/previews/drive-0.jpg", originalPath: "x/originals/drive-0.jpg", byteCount: 1 }];
    const refused = await bob.client.rpc("apply_photo_cache_results", { p_album_id: albumId, p_items: items });
    assert.deepEqual(refused.error, { code: "42501", details: null, hint: null, message: "Album not found or not owned by the caller" });
    assert.equal(refused.status, 403);
    const anonymous = await client(service).rpc("apply_photo_cache_results", { p_album_id: albumId, p_items: items });
    assert.equal(anonymous.error?.code, "42501");
    assert.equal(anonymous.status, 401);
    const { data } = await alice.client.from("photos").select("preview_path").eq("album_id", albumId);
    assert.deepEqual(data, [{ preview_path: null }]);
  });

  test("the anonymous role reads no table", async () => {
    for (const table of ["albums", "photos", "selections", "google_connections"]) {
      const { error, status } = await client(service).from(table).select("*");
      assert.equal(status, 401, table);
      assert.equal(error?.message, `permission denied for table ${table}`, table);
    }
  });
});

describe("checks, errors and the allow-list", () => {
  test("constraints answer the REST layer's error shape", async () => {
    const albumId = await createAlbum(alice, "Kısıtlar");
    const cases: { name: string; run: () => PromiseLike<{ error: { code: string } | null; status: number }>; code: string; status: number }[] = [
      { name: "unknown status", run: () => alice.client.from("albums").update({ status: "published" }).eq("id", albumId), code: "23514", status: 400 },
      { name: "unknown sync status", run: () => alice.client.from("albums").update({ sync_status: "done" }).eq("id", albumId), code: "23514", status: 400 },
      { name: "selection limit 0", run: () => alice.client.from("albums").update({ selection_limit: 0 }).eq("id", albumId), code: "23514", status: 400 },
      { name: "blank title", run: () => alice.client.from("albums").insert({ owner_id: alice.userId, title: "  " }), code: "23514", status: 400 },
      { name: "hash that is not 64 lower-case hex digits", run: () => alice.client.from("albums").update({ share_token_hash: "ABC" }).eq("id", albumId), code: "23514", status: 400 },
      { name: "photo of no album", run: () => alice.client.from("photos").insert(photoRows("00000000-0000-0000-0000-000000000000", 1)), code: "42501", status: 403 },
      { name: "id that is not a uuid", run: () => alice.client.from("albums").select("id").eq("id", "abc"), code: "22P02", status: 400 },
    ];
    for (const c of cases) {
      const { error, status } = await c.run();
      assert.equal(error?.code, c.code, c.name);
      assert.equal(status, c.status, c.name);
    }
  });

  test("the same share token hash cannot be claimed by a second album", async () => {
    const hash = hashOf("shared-token-claimed-by-alice-0001");
    const albumA = await createAlbum(alice, "Sahip");
    const albumB = await createAlbum(bob, "Taklit");
    assert.equal((await alice.client.from("albums").update({ share_token_hash: hash }).eq("id", albumA)).error, null);
    const second = await bob.client.from("albums").update({ share_token_hash: hash }).eq("id", albumB);
    assert.equal(second.error?.code, "23505");
    assert.equal(second.status, 409);
  });

  test("deleting an album removes its photos and selections", async () => {
    const albumId = await createAlbum(alice, "Silinecek");
    await alice.client.from("photos").insert(photoRows(albumId, 2));
    const removed = await alice.client.from("albums").delete().eq("id", albumId);
    assert.equal(removed.error, null);
    const { rows } = await service.pool.query("select (select count(*) from photos where album_id = $1)::int as photos, (select count(*) from selections where album_id = $1)::int as picks", [albumId]);
    assert.deepEqual(rows[0], { photos: 0, picks: 0 });
  });

  test("names outside the allow-list are refused before any SQL is built", async () => {
    const headers = authHeaders(service, alice.accessToken);
    const cases = [
      { path: "/rest/v1/albums?select=id;drop%20table%20albums", status: 400, code: "PGRST100" },
      { path: "/rest/v1/albums?select=id,password", status: 400, code: "42703" },
      { path: '/rest/v1/albums?select=id&order=created_at;select%201', status: 400, code: "42703" },
      { path: "/rest/v1/albums?select=id&title=regex.x", status: 400, code: "PGRST100" },
      { path: '/rest/v1/albums?select=id&%22title%22=eq.x', status: 400, code: "42703" },
      { path: "/rest/v1/users?select=id", status: 404, code: "PGRST205" },
      { path: "/rest/v1/pg_authid?select=*", status: 404, code: "PGRST205" },
      { path: "/rest/v1/auth.users?select=*", status: 404, code: "PGRST205" },
    ];
    for (const c of cases) {
      const answer = await request(service, "GET", c.path, { headers });
      assert.equal(answer.status, c.status, c.path);
      assert.equal((answer.json() as { code: string }).code, c.code, c.path);
    }
    const insert = await request(service, "POST", "/rest/v1/albums", {
      headers: { ...headers, "content-type": "application/json" },
      body: JSON.stringify({ title: "x", 'title") values (1); --': 1 }),
    });
    assert.equal(insert.status, 400);
    assert.equal((insert.json() as { code: string }).code, "PGRST204");
    const rpc = await request(service, "POST", "/rest/v1/rpc/gallery_album_for_token", {
      headers: { ...headers, "content-type": "application/json" },
      body: JSON.stringify({ p_share_token: "x".repeat(20) }),
    });
    assert.equal(rpc.status, 403);
  });

  test("values are bound: quotes and operators in a value are only text", async () => {
    const title = "O'Brien\"; delete from albums; --";
    await createAlbum(alice, title);
    const { data } = await alice.client.from("albums").select("title").eq("title", title);
    assert.deepEqual(data, [{ title }]);
    const listed = await alice.client.from("albums").select("title").in("title", [title, "a,b", "(x)"]);
    assert.deepEqual(listed.data, [{ title }]);
  });

  test("a body over the limit is refused with 413", async () => {
    const answer = await request(service, "POST", "/rest/v1/albums", {
      headers: { ...authHeaders(service, alice.accessToken), "content-type": "application/json" },
      body: JSON.stringify({ title: "x".repeat(9 * 1024 * 1024) }),
    });
    assert.equal(answer.status, 413);
  });
});

describe("client gallery functions", () => {
  test("picks are recorded by share token within the album's rules", async () => {
    const token = "gallery-token-rules-00000000000001";
    const albumId = await createAlbum(alice, "Kurallı", { selection_limit: 2 });
    await alice.client.from("photos").insert(photoRows(albumId, 4));
    const { data: photos } = await alice.client.from("photos").select("id, drive_file_id").eq("album_id", albumId).order("sort_order");
    const list = photos as { id: string; drive_file_id: string }[];
    const gallery = client(service);
    const pick = (photoId: string, selected = true, shareToken = token) =>
      gallery.rpc("set_gallery_selection", { p_share_token: shareToken, p_photo_id: photoId, p_selected: selected });

    assert.equal((await pick(list[0]!.id)).error?.hint, "gallery_not_found"); // no hash yet
    await alice.client.from("albums").update({ share_token_hash: hashOf(token) }).eq("id", albumId);
    assert.equal((await pick(list[0]!.id)).error?.hint, "gallery_not_found"); // still a draft
    await alice.client.from("albums").update({ status: "active" }).eq("id", albumId);
    assert.equal((await pick(list[0]!.id)).error?.hint, "photo_not_found"); // not published yet

    await alice.client.rpc("apply_photo_cache_results", {
      p_album_id: albumId,
      p_items: list.slice(0, 3).map((p) => ({ id: p.drive_file_id, previewPath: `${hashOf(token)}/previews/${p.drive_file_id}.jpg`, originalPath: "o", byteCount: 0 })),
    });
    assert.deepEqual(await pick(list[0]!.id).then((r) => r.data), 1);
    assert.deepEqual(await pick(list[0]!.id).then((r) => r.data), 1); // idempotent
    assert.deepEqual(await pick(list[1]!.id).then((r) => r.data), 2);
    const over = await pick(list[2]!.id);
    assert.equal(over.error?.hint, "selection_limit_reached");
    assert.equal(over.error?.message, "The selection limit of 2 photos is reached");
    assert.equal((await pick(list[3]!.id)).error?.hint, "photo_not_found"); // no preview
    assert.equal((await pick(list[0]!.id, true, "wrong-token-000000000000000000000")).error?.hint, "gallery_not_found");
    assert.deepEqual(await pick(list[1]!.id, false).then((r) => r.data), 1);

    const view = await gallery.rpc("get_gallery", { p_share_token: token });
    assert.equal(view.error, null);
    const body = view.data as { title: string; photos: { id: string }[]; selected_photo_ids: string[]; selection_limit: number };
    assert.equal(body.title, "Kurallı");
    assert.equal(body.photos.length, 3);
    assert.deepEqual(body.selected_photo_ids, [list[0]!.id]);

    const done = await gallery.rpc("complete_gallery_selection", { p_share_token: token });
    assert.equal(done.error, null);
    assert.equal((await pick(list[1]!.id)).error?.hint, "selection_closed");
    const album = await alice.client.from("albums").select("status, finalized_at").eq("id", albumId).single();
    assert.equal((album.data as { status: string }).status, "selection_completed");
    assert.ok((album.data as { finalized_at: string | null }).finalized_at);
  });

  test("picks after the deadline are refused", async () => {
    const token = "gallery-token-deadline-000000000001";
    const albumId = await createAlbum(alice, "Süresi geçmiş", { selection_deadline: "2020-01-01T00:00:00.000Z" });
    await alice.client.from("photos").insert(photoRows(albumId, 1));
    await alice.client.from("albums").update({ share_token_hash: hashOf(token), status: "active" }).eq("id", albumId);
    await alice.client.rpc("apply_photo_cache_results", { p_album_id: albumId, p_items: [{ id: "drive-0", previewPath: "p", originalPath: "o", byteCount: 0 }] });
    const { data } = await alice.client.from("photos").select("id").eq("album_id", albumId).single();
    const { error } = await client(service).rpc("set_gallery_selection", { p_share_token: token, p_photo_id: (data as { id: string }).id, p_selected: true });
    assert.equal(error?.hint, "deadline_passed");
  });
});
