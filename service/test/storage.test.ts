import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import * as fs from "node:fs";
import * as path from "node:path";
import { after, before, describe, test } from "node:test";
import { objectPathSegments } from "../src/storage.ts";
import { client, rawRequest, request, signUp, startTestService, type SignedIn, type TestService } from "./helpers.ts";

let service: TestService;
let alice: SignedIn;
let bob: SignedIn;
let prefix: string;

// The desktop core's upload, header for header.
function upload(user: SignedIn | undefined, objectPath: string, body: Buffer, contentType = "image/jpeg", upsert = true) {
  const headers: Record<string, string> = { apikey: service.publishableKey };
  if (user) headers.authorization = `Bearer ${user.accessToken}`;
  if (upsert) headers["x-upsert"] = "true";
  headers["content-type"] = contentType;
  return request(service, "POST", `/storage/v1/object/gallery-cache/${objectPath}`, { headers, body });
}

before(async () => {
  service = await startTestService();
  alice = await signUp(service, "alice");
  bob = await signUp(service, "bob");
  prefix = createHash("sha256").update("alice-share-token-0000000000000000001").digest("hex");
  const { error } = await alice.client.from("albums").insert({ owner_id: alice.userId, title: "Yayın", share_token_hash: prefix });
  assert.equal(error, null);
});
after(async () => {
  await service?.stop();
});

describe("gallery-cache uploads and public reads", () => {
  test("upload answers Key and Id; the public address serves the bytes with their type", async () => {
    const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4]);
    const answer = await upload(alice, `${prefix}/previews/drive-1.jpg`, jpeg);
    assert.equal(answer.status, 200);
    const body = answer.json() as { Key: string; Id: string };
    assert.equal(body.Key, `gallery-cache/${prefix}/previews/drive-1.jpg`);
    assert.match(body.Id, /^[0-9a-f-]{36}$/);

    const head = await request(service, "HEAD", `/storage/v1/object/public/gallery-cache/${prefix}/previews/drive-1.jpg`);
    assert.equal(head.status, 200);
    assert.equal(head.headers.get("content-type"), "image/jpeg");
    assert.equal(head.headers.get("content-length"), String(jpeg.length));

    const get = await fetch(`${service.url}/storage/v1/object/public/gallery-cache/${prefix}/previews/drive-1.jpg`);
    assert.equal(get.status, 200);
    assert.deepEqual(Buffer.from(await get.arrayBuffer()), jpeg);
    assert.ok(fs.existsSync(path.join(service.dataDirectory, "storage", "gallery-cache", prefix, "previews", "drive-1.jpg")));
  });

  test("x-upsert replaces an object; without it a second upload is a duplicate", async () => {
    const objectPath = `${prefix}/originals/drive-2.png`;
    assert.equal((await upload(alice, objectPath, Buffer.from("first"), "image/png")).status, 200);
    assert.equal((await upload(alice, objectPath, Buffer.from("second"), "image/png")).status, 200);
    const get = await request(service, "GET", `/storage/v1/object/public/gallery-cache/${objectPath}`);
    assert.equal(get.text, "second");
    assert.equal(get.headers.get("content-type"), "image/png");

    const duplicate = await upload(alice, objectPath, Buffer.from("third"), "image/png", false);
    assert.equal(duplicate.status, 400);
    assert.deepEqual(duplicate.json(), { statusCode: "409", error: "Duplicate", message: "The resource already exists" });
    assert.equal((await request(service, "GET", `/storage/v1/object/public/gallery-cache/${objectPath}`)).text, "second");
  });

  test("nobody writes under another photographer's album folder, nor outside any album's", async () => {
    const denied = { statusCode: "403", error: "Unauthorized", message: "new row violates row-level security policy" };
    const cases: { name: string; user: SignedIn | undefined; objectPath: string }[] = [
      { name: "other photographer", user: bob, objectPath: `${prefix}/previews/bob.jpg` },
      { name: "other photographer overwriting", user: bob, objectPath: `${prefix}/previews/drive-1.jpg` },
      { name: "no album with this folder", user: alice, objectPath: `${"b".repeat(64)}/previews/x.jpg` },
      { name: "object at the bucket's top", user: alice, objectPath: "x.jpg" },
      { name: "anonymous", user: undefined, objectPath: `${prefix}/previews/anon.jpg` },
    ];
    for (const c of cases) {
      const answer = await upload(c.user, c.objectPath, Buffer.from("intruder"));
      assert.equal(answer.status, 400, c.name);
      assert.deepEqual(answer.json(), denied, c.name);
    }
    assert.notEqual((await request(service, "GET", `/storage/v1/object/public/gallery-cache/${prefix}/previews/drive-1.jpg`)).text, "intruder");
    assert.equal((await request(service, "HEAD", `/storage/v1/object/public/gallery-cache/${prefix}/previews/bob.jpg`)).status, 404);
  });

  test("object paths with empty, dot or backslash segments are refused", async () => {
    const refused = [
      `${prefix}//previews/x.jpg`,
      `${prefix}/previews/`,
      `${prefix}/./x.jpg`,
      `${prefix}/previews/../../x.jpg`,
      `${prefix}/%2e%2e/x.jpg`,
      `${prefix}/previews/a%5Cb.jpg`,
      `${prefix}/previews/a%00.jpg`,
      `${prefix}/previews/%2Fetc.jpg`,
    ];
    const headers = { apikey: service.publishableKey, authorization: `Bearer ${alice.accessToken}`, "x-upsert": "true", "content-type": "image/jpeg" };
    for (const objectPath of refused) {
      const answer = await rawRequest(service, "POST", `/storage/v1/object/gallery-cache/${objectPath}`, headers, Buffer.from("x"));
      assert.equal(answer.status, 400, objectPath);
      assert.equal((JSON.parse(answer.text) as { error: string }).error, "InvalidKey", objectPath);
    }
    const escape = await rawRequest(service, "GET", "/storage/v1/object/public/gallery-cache/../../../secrets.json", {}, Buffer.alloc(0));
    assert.equal(escape.status, 400);
    const table: [string, string[] | undefined][] = [
      ["a/b/c.jpg", ["a", "b", "c.jpg"]],
      ["a/b%20c.jpg", ["a", "b c.jpg"]],
      ["a/.hidden", ["a", ".hidden"]],
      ["a/..", undefined],
      ["/a", undefined],
      ["a\\b", undefined],
      ["%E0%A4%A", undefined],
    ];
    for (const [raw, expected] of table) assert.deepEqual(objectPathSegments(raw), expected, raw);
  });

  test("uploads over the bucket's size limit or of another type are refused", async () => {
    const big = await upload(alice, `${prefix}/originals/big.jpg`, Buffer.alloc(50 * 1024 * 1024 + 1));
    assert.equal(big.status, 413);
    assert.deepEqual(big.json(), { statusCode: "413", error: "Payload too large", message: "The object exceeded the maximum allowed size" });
    const gif = await upload(alice, `${prefix}/originals/x.gif`, Buffer.from("GIF89a"), "image/gif");
    assert.equal(gif.status, 400);
    assert.equal((gif.json() as { statusCode: string }).statusCode, "415");
    assert.equal((await request(service, "HEAD", `/storage/v1/object/public/gallery-cache/${prefix}/originals/big.jpg`)).status, 404);
  });

  test("the public address of a missing object or bucket answers not found", async () => {
    const cases = [
      { path: `/storage/v1/object/public/gallery-cache/${prefix}/previews/none.jpg`, status: 404 },
      { path: "/storage/v1/object/public/no-bucket/x.jpg", status: 400 },
    ];
    for (const c of cases) assert.equal((await request(service, "GET", c.path)).status, c.status, c.path);
  });

  test("the storage policies hold in SQL too: the owner may write only under an owned album's hash", async () => {
    const attempt = async (user: SignedIn, name: string): Promise<string> => {
      const db = await service.pool.connect();
      try {
        await db.query("begin");
        await db.query("set local role authenticated");
        await db.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify({ sub: user.userId, role: "authenticated" })]);
        await db.query("insert into storage.objects (bucket_id, name) values ('gallery-cache', $1)", [name]);
        return "inserted";
      } catch (error) {
        return (error as { code: string }).code;
      } finally {
        await db.query("rollback");
        db.release();
      }
    };
    assert.equal(await attempt(alice, `${prefix}/previews/sql.jpg`), "inserted");
    assert.equal(await attempt(bob, `${prefix}/previews/sql.jpg`), "42501");
    assert.equal(await attempt(alice, `${prefix}.jpg`), "42501");
  });

  test("the real client's public URL points at the served object", async () => {
    const { data } = client(service).storage.from("gallery-cache").getPublicUrl(`${prefix}/previews/drive-1.jpg`);
    assert.equal(data.publicUrl, `${service.url}/storage/v1/object/public/gallery-cache/${prefix}/previews/drive-1.jpg`);
    assert.equal((await fetch(data.publicUrl)).status, 200);
  });
});
