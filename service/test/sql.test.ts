// The migrations' policies and functions, exercised in SQL as the API roles, without the HTTP layer.
import assert from "node:assert/strict";
import { createHash, randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { startTestService, type TestService } from "./helpers.ts";

let service: TestService;
const alice = randomUUID();
const bob = randomUUID();
let aliceAlbum: string;
let alicePhoto: string;
const token = "sql-share-token-000000000000000000001";
const hash = createHash("sha256").update(token).digest("hex");

/** Runs one statement as a role (with a subject when given) and answers its rows, or the SQLSTATE it failed with. */
async function as(role: "anon" | "authenticated", sub: string | undefined, sql: string, params: unknown[] = []): Promise<unknown[] | string> {
  const db = await service.pool.connect();
  try {
    await db.query("begin");
    await db.query(`set local role ${role}`);
    await db.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify(sub ? { sub, role } : { role })]);
    const result = await db.query(sql, params);
    await db.query("commit");
    return result.rows;
  } catch (error) {
    await db.query("rollback");
    return (error as { code: string }).code;
  } finally {
    db.release();
  }
}

before(async () => {
  service = await startTestService();
  for (const [id, email] of [[alice, "alice@example.com"], [bob, "bob@example.com"]]) {
    await service.pool.query("insert into auth.users (id, email, encrypted_password, email_confirmed_at) values ($1, $2, 'x', now())", [id, email]);
  }
  const album = await as("authenticated", alice, "insert into albums (title, share_token_hash, status) values ('A', $1, 'active') returning id", [hash]);
  aliceAlbum = (album as { id: string }[])[0]!.id;
  const photo = await as("authenticated", alice, "insert into photos (album_id, drive_file_id, filename, base_filename, mime_type) values ($1, 'd1', 'a.jpg', 'a', 'image/jpeg') returning id", [aliceAlbum]);
  alicePhoto = (photo as { id: string }[])[0]!.id;
  await as("authenticated", alice, "insert into google_connections (google_account_email) values ('a@gmail.com')");
});
after(async () => {
  await service?.stop();
});

describe("auth.uid()", () => {
  test("reads the subject of the request's claims, and is null without them", async () => {
    const db = await service.pool.connect();
    try {
      const cases: [string | null, string | null][] = [
        [JSON.stringify({ sub: alice }), alice],
        ["", null],
        [JSON.stringify({ role: "anon" }), null],
        [null, null],
      ];
      for (const [claims, expected] of cases) {
        await db.query("begin");
        if (claims !== null) await db.query("select set_config('request.jwt.claims', $1, true)", [claims]);
        const { rows } = await db.query("select auth.uid()::text as uid");
        await db.query("rollback");
        assert.equal(rows[0].uid, expected, String(claims));
      }
    } finally {
      db.release();
    }
  });
});

describe("row-level security", () => {
  test("each table shows its rows to the owner only", async () => {
    const tables: [string, string][] = [
      ["albums", "select count(*)::int as n from albums"],
      ["photos", "select count(*)::int as n from photos"],
      ["google_connections", "select count(*)::int as n from google_connections"],
    ];
    for (const [name, sql] of tables) {
      assert.deepEqual(await as("authenticated", alice, sql), [{ n: 1 }], name);
      assert.deepEqual(await as("authenticated", bob, sql), [{ n: 0 }], name);
      assert.equal(await as("anon", undefined, sql), "42501", name);
    }
  });

  test("the other photographer changes nothing and cannot write rows for the owner", async () => {
    const writes: [string, string, unknown[], unknown[] | string][] = [
      ["update album", "update albums set title = 'x' where id = $1 returning id", [aliceAlbum], []],
      ["delete photo", "delete from photos where album_id = $1 returning id", [aliceAlbum], []],
      ["photo into the owner's album", "insert into photos (album_id, drive_file_id, filename, base_filename, mime_type) values ($1, 'x', 'x', 'x', 'image/jpeg')", [aliceAlbum], "42501"],
      ["album for the owner", "insert into albums (owner_id, title) values ($1, 'x')", [alice], "42501"],
      ["connection for the owner", "insert into google_connections (owner_id, google_account_email) values ($1, 'x@gmail.com')", [alice], "42501"],
      ["hand own album to the owner", "update albums set owner_id = $1 where owner_id = auth.uid() returning id", [alice], "42501"],
    ];
    await as("authenticated", bob, "insert into albums (title) values ('Bob')");
    for (const [name, sql, params, expected] of writes) assert.deepEqual(await as("authenticated", bob, sql, params), expected, name);
    assert.deepEqual(await as("authenticated", alice, "select title from albums"), [{ title: "A" }]);
  });

  test("picks are not written directly by anyone but the gallery function", async () => {
    const insert = "insert into selections (album_id, photo_id) values ($1, $2)";
    assert.equal(await as("authenticated", alice, insert, [aliceAlbum, alicePhoto]), "42501");
    assert.equal(await as("anon", undefined, insert, [aliceAlbum, alicePhoto]), "42501");
    assert.deepEqual(await as("anon", undefined, "select set_gallery_selection($1, $2, true) as n", [token, alicePhoto]), "P0001"); // no preview yet
    await as("authenticated", alice, "update photos set preview_path = 'p' where id = $1", [alicePhoto]);
    assert.deepEqual(await as("anon", undefined, "select set_gallery_selection($1, $2, true) as n", [token, alicePhoto]), [{ n: 1 }]);
    assert.deepEqual(await as("authenticated", alice, "select count(*)::int as n from selections"), [{ n: 1 }]);
    assert.deepEqual(await as("authenticated", bob, "select count(*)::int as n from selections"), [{ n: 0 }]);
  });

  test("a pick must name a photo of its own album", async () => {
    const other = await as("authenticated", alice, "insert into albums (title) values ('B') returning id");
    const otherAlbum = (other as { id: string }[])[0]!.id;
    await assert.rejects(service.pool.query("insert into selections (album_id, photo_id) values ($1, $2)", [otherAlbum, alicePhoto]), { code: "23503" });
  });

  test("the lookup by share token is not callable from outside", async () => {
    assert.equal(await as("anon", undefined, "select * from gallery_album_for_token($1)", [token]), "42501");
    assert.equal(await as("authenticated", alice, "select * from gallery_album_for_token($1)", [token]), "42501");
  });
});

describe("functions", () => {
  test("apply_photo_cache_results sets previews by drive file id for the owner only", async () => {
    const items = JSON.stringify([
      { id: "d1", previewPath: `${hash}/previews/d1.jpg`, originalPath: `${hash}/originals/d1.jpg`, byteCount: 5 },
      { id: "unknown", previewPath: `${hash}/previews/unknown.jpg`, originalPath: "x", byteCount: 0 },
    ]);
    const call = "select apply_photo_cache_results($1, $2::jsonb) as n";
    assert.equal(await as("authenticated", bob, call, [aliceAlbum, items]), "42501");
    assert.equal(await as("anon", undefined, call, [aliceAlbum, items]), "42501");
    assert.equal(await as("authenticated", alice, call, [aliceAlbum, '{"id": "d1"}']), "22023");
    assert.equal(await as("authenticated", alice, call, [aliceAlbum, '[{"id": "d1"}]']), "22023");
    assert.deepEqual(await as("authenticated", alice, call, [aliceAlbum, "[]"]), [{ n: 0 }]);
    assert.deepEqual(await as("authenticated", alice, call, [aliceAlbum, items]), [{ n: 1 }]);
    assert.deepEqual(await as("authenticated", alice, "select preview_path from photos where id = $1", [alicePhoto]), [{ preview_path: `${hash}/previews/d1.jpg` }]);
  });

  test("consume_photo_id_reading counts per caller and day up to the limit", async () => {
    const call = "select consume_photo_id_reading(2) as allowed";
    const results = [];
    for (let i = 0; i < 3; i++) results.push(await as("authenticated", alice, call));
    assert.deepEqual(results, [[{ allowed: true }], [{ allowed: true }], [{ allowed: false }]]);
    assert.deepEqual(await as("authenticated", bob, call), [{ allowed: true }]);
    assert.equal(await as("anon", undefined, call), "42501");
    assert.equal(await as("authenticated", alice, "select * from photo_id_readings"), "42501");
  });
});
