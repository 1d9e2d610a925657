// The storage routes the studio uses: upload into a bucket (the desktop core's gallery cache) and public reads.
// Object rows live in storage.objects, so the bucket's row-level security policies decide who may write where;
// the files live under <data>/storage/<bucket>/<object path>.
import { createHash, randomUUID } from "node:crypto";
import * as fs from "node:fs";
import type { IncomingMessage } from "node:http";
import * as path from "node:path";
import type pg from "pg";
import type { Caller } from "./auth.ts";
import { discardBody, HttpError, readBody, type Reply } from "./http.ts";

/** Largest upload of any bucket; a bucket's own file_size_limit may be lower. */
export const UPLOAD_LIMIT = 50 * 1024 * 1024;

function storageError(status: number, error: string, message: string, httpStatus = 400): HttpError {
  // The hosted storage answers most refusals with HTTP 400 and the meaningful status inside the body.
  return new HttpError(httpStatus, { statusCode: String(status), error, message });
}

/**
 * Checks an object path (still percent-encoded as it came in the URL) and answers its segments. Refused: empty
 * segments (leading, trailing or doubled "/"), "." and "..", backslashes, control characters, paths over 1024 bytes.
 */
export function objectPathSegments(rawPath: string): string[] | undefined {
  let decoded: string;
  try {
    decoded = decodeURIComponent(rawPath);
  } catch {
    return undefined;
  }
  if (decoded.length === 0 || Buffer.byteLength(decoded) > 1024) return undefined;
  // eslint-disable-next-line no-control-regex
  if (/[\\\u0000-\u001f\u007f]/.test(decoded)) return undefined;
  const segments = decoded.split("/");
  if (segments.some((segment) => segment === "" || segment === "." || segment === "..")) return undefined;
  return segments;
}

interface BucketRow {
  id: string;
  public: boolean;
  file_size_limit: string | null;
  allowed_mime_types: string[] | null;
}

export class Storage {
  constructor(
    private readonly pool: pg.Pool,
    private readonly root: string,
  ) {}

  private filePath(bucket: string, segments: string[]): string {
    const base = path.resolve(this.root, bucket);
    const file = path.resolve(base, ...segments);
    // The segment checks already keep the path inside; this is the second lock on the door.
    if (!file.startsWith(base + path.sep)) throw storageError(400, "InvalidKey", "Invalid key");
    return file;
  }

  private async bucket(id: string): Promise<BucketRow> {
    const result = await this.pool.query<BucketRow>(
      "select id, public, file_size_limit::text, allowed_mime_types from storage.buckets where id = $1",
      [id],
    );
    const row = result.rows[0];
    if (!row) throw storageError(404, "Bucket not found", "Bucket not found");
    return row;
  }

  async upload(request: IncomingMessage, bucketId: string, rawPath: string, caller: Caller, updateOnly: boolean): Promise<Reply> {
    const segments = objectPathSegments(rawPath);
    if (!segments) {
      await discardBody(request);
      throw storageError(400, "InvalidKey", `Invalid key: ${rawPath}`);
    }
    const bucket = await this.bucket(bucketId);
    const limit = Math.min(UPLOAD_LIMIT, bucket.file_size_limit ? Number(bucket.file_size_limit) : UPLOAD_LIMIT);
    const tooLarge = () => storageError(413, "Payload too large", "The object exceeded the maximum allowed size", 413);
    const contentType = String(request.headers["content-type"] ?? "application/octet-stream").split(";")[0]!.trim().toLowerCase();
    if (bucket.allowed_mime_types && bucket.allowed_mime_types.length > 0 && !bucket.allowed_mime_types.includes(contentType)) {
      await discardBody(request);
      throw storageError(415, "invalid_mime_type", `mime type ${contentType} is not supported`);
    }
    const body = await readBody(request, limit, tooLarge);
    const upsert = updateOnly || String(request.headers["x-upsert"] ?? "").toLowerCase() === "true";
    const name = segments.join("/");
    const target = this.filePath(bucket.id, segments);
    const metadata = {
      eTag: `"${createHash("md5").update(body).digest("hex")}"`,
      size: body.length,
      mimetype: contentType,
      cacheControl: `max-age=${Number(request.headers["cache-control"]?.match(/max-age=(\d+)/)?.[1] ?? 3600)}`,
      lastModified: new Date().toISOString(),
      contentLength: body.length,
    };

    fs.mkdirSync(path.dirname(target), { recursive: true });
    const temporary = path.join(path.dirname(target), `.upload-${randomUUID()}`);
    fs.writeFileSync(temporary, body);
    const client = await this.pool.connect();
    try {
      await client.query("begin");
      await client.query(`set local role ${caller.role}`);
      await client.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify(caller.claims)]);
      const owner = caller.role === "authenticated" ? (caller.claims.sub ?? null) : null;
      const sql = upsert
        ? `insert into storage.objects (bucket_id, name, owner, metadata) values ($1, $2, $3, $4::jsonb)
           on conflict (bucket_id, name) do update
             set owner = excluded.owner, metadata = excluded.metadata, updated_at = now()
           returning id`
        : `insert into storage.objects (bucket_id, name, owner, metadata) values ($1, $2, $3, $4::jsonb) returning id`;
      const result = await client.query<{ id: string }>(sql, [bucket.id, name, owner, JSON.stringify(metadata)]);
      fs.renameSync(temporary, target);
      await client.query("commit");
      return { status: 200, body: { Key: `${bucket.id}/${name}`, Id: result.rows[0]!.id } };
    } catch (error) {
      await client.query("rollback").catch(() => {});
      fs.rmSync(temporary, { force: true });
      if (error instanceof HttpError) throw error;
      const code = (error as { code?: string }).code;
      if (code === "23505") throw storageError(409, "Duplicate", "The resource already exists");
      if (code === "42501") throw storageError(403, "Unauthorized", "new row violates row-level security policy");
      throw error;
    } finally {
      client.release();
    }
  }

  async readPublic(bucketId: string, rawPath: string): Promise<Reply> {
    const segments = objectPathSegments(rawPath);
    if (!segments) throw storageError(400, "InvalidKey", `Invalid key: ${rawPath}`);
    const bucket = await this.bucket(bucketId);
    const notFound = storageError(404, "not_found", "Object not found", 404);
    if (!bucket.public) throw notFound;
    const result = await this.pool.query<{ metadata: Record<string, unknown> | null; updated_at: Date }>(
      "select metadata, updated_at from storage.objects where bucket_id = $1 and name = $2",
      [bucket.id, segments.join("/")],
    );
    const row = result.rows[0];
    if (!row) throw notFound;
    let content: Buffer;
    try {
      content = fs.readFileSync(this.filePath(bucket.id, segments));
    } catch {
      throw notFound;
    }
    const metadata = row.metadata ?? {};
    return {
      status: 200,
      headers: {
        "content-type": String(metadata.mimetype ?? "application/octet-stream"),
        "cache-control": String(metadata.cacheControl ?? "max-age=3600"),
        etag: String(metadata.eTag ?? ""),
        "last-modified": row.updated_at.toUTCString(),
        "content-length": String(content.length),
      },
      body: content,
    };
  }
}
