// Wires the local studio service: its data folder, private PostgreSQL cluster, and the HTTP routes of the hosted
// service that the studio uses (auth, REST, storage, functions).
import { createHash } from "node:crypto";
import * as fs from "node:fs";
import * as http from "node:http";
import type { AddressInfo } from "node:net";
import * as path from "node:path";
import { fileURLToPath } from "node:url";
import type pg from "pg";
import { Auth, authError, type Caller } from "./auth.ts";
import { Functions, type FunctionsOptions } from "./functions.ts";
import { bearerToken, CorsPolicy, discardBody, HttpError, parseJson, readBody, sendReply, type Reply } from "./http.ts";
import { Cluster, resolveClusterDirectory } from "./postgres.ts";
import { loadCatalog, Rest } from "./rest.ts";
import { loadOrCreateSecrets, type Secrets } from "./secrets.ts";
import { Storage } from "./storage.ts";

const here = path.dirname(fileURLToPath(import.meta.url));
export const SERVICE_ROOT = path.resolve(here, "..");
export const REPOSITORY_ROOT = path.resolve(SERVICE_ROOT, "..");

export interface ServiceOptions {
  dataDirectory: string;
  /** 0 picks a free port. */
  port: number;
  host?: string;
  confirmEmail?: boolean;
  corsOrigins?: string[];
  /** Off in tests: the cluster skips fsync. */
  durable?: boolean;
  migrationsDirectory?: string;
  functions?: Partial<FunctionsOptions>;
  /** One line per request (method, path, status, time); never headers, query values or bodies. */
  log?: (line: string) => void;
}

export interface RunningService {
  url: string;
  publishableKey: string;
  secrets: Secrets;
  pool: pg.Pool;
  close(): Promise<void>;
}

const AUTH_BODY_LIMIT = 64 * 1024;
const REST_BODY_LIMIT = 8 * 1024 * 1024;

/** Creates the data folder, its secrets and its cluster when missing; answers the secrets. */
export function initialiseDataFolder(dataDirectory: string, durable = true): { secrets: Secrets; cluster: Cluster } {
  fs.mkdirSync(dataDirectory, { recursive: true, mode: 0o700 });
  const secrets = loadOrCreateSecrets(dataDirectory);
  const cluster = new Cluster(resolveClusterDirectory(dataDirectory), {
    durable,
    password: secrets.databasePassword,
    logPath: path.join(dataDirectory, "postgres.log"),
  });
  cluster.initialise();
  return { secrets, cluster };
}

async function applySchema(pool: pg.Pool, migrationsDirectory: string): Promise<void> {
  const client = await pool.connect();
  try {
    await client.query("create schema if not exists kavlo_service");
    await client.query(
      "create table if not exists kavlo_service.applied (name text primary key, digest text not null, applied_at timestamptz not null default now())",
    );
    const pieces: { name: string; file: string }[] = [{ name: "platform", file: path.join(SERVICE_ROOT, "sql", "platform.sql") }];
    for (const name of fs.readdirSync(migrationsDirectory).filter((file) => file.endsWith(".sql")).sort()) {
      pieces.push({ name: `migrations/${name}`, file: path.join(migrationsDirectory, name) });
    }
    const applied = new Map((await client.query<{ name: string; digest: string }>("select name, digest from kavlo_service.applied")).rows.map((row) => [row.name, row.digest]));
    for (const piece of pieces) {
      const text = fs.readFileSync(piece.file, "utf8");
      const digest = createHash("sha256").update(text).digest("hex");
      const known = applied.get(piece.name);
      if (known === digest) continue;
      if (known !== undefined) {
        throw new Error(`${piece.name} changed after it was applied; add a new migration instead (or start from a fresh data folder)`);
      }
      await client.query("begin");
      try {
        await client.query(text);
        await client.query("insert into kavlo_service.applied (name, digest) values ($1, $2)", [piece.name, digest]);
        await client.query("commit");
      } catch (error) {
        await client.query("rollback");
        throw new Error(`${piece.name}: ${(error as Error).message}`);
      }
    }
  } finally {
    client.release();
  }
}

// One running service per data folder: a second one would take over (and stop) the first one's cluster.
function claimDataFolder(dataDirectory: string): () => void {
  const file = path.join(dataDirectory, "service.pid");
  try {
    const pid = Number(fs.readFileSync(file, "utf8").trim());
    if (Number.isInteger(pid) && pid > 1 && pid !== process.pid && fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("node")) {
      throw new Error(`the data folder ${dataDirectory} is in use by another running service (process ${pid})`);
    }
  } catch (error) {
    if (error instanceof Error && error.message.startsWith("the data folder")) throw error;
  }
  fs.writeFileSync(file, `${process.pid}\n`, { mode: 0o600 });
  return () => {
    try {
      if (fs.readFileSync(file, "utf8").trim() === String(process.pid)) fs.rmSync(file, { force: true });
    } catch {
      // already gone
    }
  };
}

export async function startService(options: ServiceOptions): Promise<RunningService> {
  const durable = options.durable ?? true;
  const { secrets, cluster } = initialiseDataFolder(options.dataDirectory, durable);
  const release = claimDataFolder(options.dataDirectory);
  try {
    await cluster.start();
  } catch (error) {
    release();
    throw error;
  }
  try {
    const pool = cluster.pool!;
    await applySchema(pool, options.migrationsDirectory ?? path.join(REPOSITORY_ROOT, "supabase", "migrations"));
    return await serve(options, secrets, cluster, pool, release);
  } catch (error) {
    await cluster.stop();
    release();
    throw error;
  }
}

async function serve(options: ServiceOptions, secrets: Secrets, cluster: Cluster, pool: pg.Pool, release: () => void): Promise<RunningService> {
  let url = "";
  const auth = new Auth(pool, {
    jwtSecret: secrets.jwtSecret,
    confirmEmail: options.confirmEmail ?? false,
    outboxDirectory: path.join(options.dataDirectory, "outbox"),
    url: () => url,
  });
  const rest = new Rest(pool, await loadCatalog(pool));
  const storage = new Storage(pool, path.join(options.dataDirectory, "storage"));
  const functions = new Functions(pool, auth, options.functions ?? {});
  const cors = new CorsPolicy(options.corsOrigins ?? []);
  const log = options.log ?? (() => {});

  const requireApiKey = (request: http.IncomingMessage, query: URLSearchParams): void => {
    const given = request.headers.apikey ?? query.get("apikey") ?? undefined;
    if (given === undefined) {
      throw new HttpError(401, { message: "No API key found in request", hint: "No `apikey` request header or url param was found." });
    }
    if (given !== secrets.publishableKey) {
      throw new HttpError(401, { message: "Invalid API key", hint: "Double check your Supabase `anon` or `service_role` API key." });
    }
  };

  const route = async (request: http.IncomingMessage, method: string, requestUrl: { pathname: string; searchParams: URLSearchParams }): Promise<Reply> => {
    const pathname = requestUrl.pathname;
    const query = requestUrl.searchParams;
    if (method === "OPTIONS") return cors.preflight(request);
    if (pathname === "/" || pathname === "/health") return { status: 200, body: { status: "ok" } };

    const publicObject = /^\/storage\/v1\/object\/public\/([^/]+)\/(.+)$/.exec(pathname);
    if (publicObject && (method === "GET" || method === "HEAD")) {
      return storage.readPublic(decodeURIComponent(publicObject[1]!), publicObject[2]!);
    }

    if (pathname.startsWith("/auth/v1/")) {
      const name = pathname.slice("/auth/v1/".length);
      // The confirmation link is opened in a browser, without the key.
      if (!(method === "GET" && name === "verify")) requireApiKey(request, query);
      const body = method === "POST" ? parseJson(await readBody(request, AUTH_BODY_LIMIT, () => authError(413, "request_too_large", "Request body too large")), () => authError(400, "bad_json", "Could not parse request body as JSON")) : undefined;
      return auth.handle(method, name, query, body, bearerToken(request));
    }

    if (pathname.startsWith("/rest/v1/")) {
      requireApiKey(request, query);
      const caller: Caller = auth.caller(bearerToken(request), secrets.publishableKey);
      const rest_path = pathname.slice("/rest/v1/".length);
      const body =
        method === "POST" || method === "PATCH"
          ? parseJson(
              await readBody(request, REST_BODY_LIMIT, () => new HttpError(413, { code: "PGRST413", details: null, hint: null, message: "Payload Too Large" })),
              () => new HttpError(400, { code: "PGRST102", details: null, hint: null, message: "Empty or invalid json" }),
            )
          : undefined;
      const rpc = /^rpc\/([a-z_][a-z0-9_]*)$/.exec(rest_path);
      if (rpc) {
        if (method !== "POST") throw new HttpError(405, { code: "PGRST117", details: null, hint: null, message: `Unsupported HTTP method: ${method}` });
        return rest.rpc(rpc[1]!, body, caller);
      }
      if (!/^[a-z_][a-z0-9_]*$/.test(rest_path)) {
        throw new HttpError(404, { code: "PGRST205", details: null, hint: null, message: "Could not find the table in the schema cache" });
      }
      return rest.handle(method, rest_path, query, request.headers, body, caller);
    }

    const upload = /^\/storage\/v1\/object\/([^/]+)\/(.+)$/.exec(pathname);
    if (upload && (method === "POST" || method === "PUT")) {
      requireApiKey(request, query);
      const caller: Caller = auth.caller(bearerToken(request), secrets.publishableKey);
      return storage.upload(request, decodeURIComponent(upload[1]!), upload[2]!, caller, method === "PUT");
    }

    if (pathname.startsWith("/functions/v1/")) {
      requireApiKey(request, query);
      return functions.handle(request, method, pathname.slice("/functions/v1/".length));
    }

    return { status: 404, body: { message: "no Route matched with those values" } };
  };

  const server = http.createServer((request, response) => {
    const started = Date.now();
    const method = (request.method ?? "GET").toUpperCase();
    // The path is routed as sent: URL parsing would resolve "." and ".." segments, and object paths containing
    // them must be refused, not silently rewritten.
    const target = request.url ?? "/";
    const queryStart = target.indexOf("?");
    const requestUrl = {
      pathname: queryStart < 0 ? target : target.slice(0, queryStart),
      searchParams: new URLSearchParams(queryStart < 0 ? "" : target.slice(queryStart + 1)),
    };
    const corsHeaders = cors.headers(request);
    route(request, method, requestUrl)
      .catch((error: unknown) => {
        if (error instanceof HttpError) return { status: error.status, headers: error.headers, body: error.body } as Reply;
        log(`error ${method} ${requestUrl.pathname}: ${(error as Error)?.message ?? String(error)}`);
        return { status: 500, body: { code: "internal_error", message: "Internal server error" } } as Reply;
      })
      .then(async (reply) => {
        // An answer given before the body was read (a refused key, say) must not reset the client's upload.
        if (!request.complete) await discardBody(request);
        if (!response.headersSent) sendReply(response, reply, corsHeaders, method === "HEAD");
        // The path only: query strings may carry values the caller considers private.
        log(`${method} ${requestUrl.pathname} ${reply.status} ${Date.now() - started}ms`);
      })
      .catch(() => response.destroy());
  });
  server.requestTimeout = 300_000;
  // Idle keep-alive connections stay open longer than clients keep them (undici keeps them for the server's hint
  // less a second), so a client never sends a request into a connection that the service is closing.
  server.keepAliveTimeout = 65_000;
  server.headersTimeout = 66_000;

  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port, options.host ?? "127.0.0.1", () => resolve());
  });
  const address = server.address() as AddressInfo;
  url = `http://127.0.0.1:${address.port}`;

  let closing: Promise<void> | undefined;
  return {
    url,
    publishableKey: secrets.publishableKey,
    secrets,
    pool,
    close() {
      closing ??= (async () => {
        await new Promise<void>((resolve) => {
          server.close(() => resolve());
          server.closeAllConnections();
        });
        await cluster.stop();
        release();
      })();
      return closing;
    },
  };
}
