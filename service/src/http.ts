// Small HTTP helpers shared by the service's areas: replies, errors, bodies with limits, CORS.
import type { IncomingMessage, ServerResponse } from "node:http";

export interface Reply {
  status: number;
  headers?: Record<string, string>;
  /** A Buffer or string is sent as is; anything else as JSON. Undefined sends no body. */
  body?: unknown;
}

/** An error that carries the exact reply the hosted service would give. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly body: unknown,
    readonly headers: Record<string, string> = {},
  ) {
    super(typeof body === "object" && body && "message" in body ? String((body as { message: unknown }).message) : `HTTP ${status}`);
  }
}

export function json(status: number, body: unknown, headers: Record<string, string> = {}): Reply {
  return { status, body, headers };
}

/** How much of an over-long body is still read (and dropped) so that the client receives the refusal. */
const DRAIN_LIMIT = 64 * 1024 * 1024;

// Replying while the client is still sending makes the connection close under it (the client sees a reset instead
// of the answer), so an over-long body is read to its end, unkept, up to DRAIN_LIMIT bytes past the limit. The
// loop is never left early before that: leaving a stream's iterator destroys the stream.
export async function readBody(request: IncomingMessage, limit: number, tooLarge: () => HttpError): Promise<Buffer> {
  const declared = Number(request.headers["content-length"]);
  let over = Number.isFinite(declared) && declared > limit;
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of request) {
    size += (chunk as Buffer).length;
    if (size > limit) over = true;
    if (over) {
      chunks.length = 0;
      if (size > limit + DRAIN_LIMIT) break;
      continue;
    }
    chunks.push(chunk as Buffer);
  }
  if (over) throw tooLarge();
  return Buffer.concat(chunks);
}

/** Reads and drops a body that will not be used, so that the answer reaches the client (see readBody). */
export async function discardBody(request: IncomingMessage): Promise<void> {
  let size = 0;
  for await (const chunk of request) {
    size += (chunk as Buffer).length;
    if (size > DRAIN_LIMIT) break;
  }
}

export function parseJson(body: Buffer, invalid: () => HttpError): unknown {
  if (body.length === 0) return undefined;
  try {
    return JSON.parse(body.toString("utf8"));
  } catch {
    throw invalid();
  }
}

export function sendReply(response: ServerResponse, reply: Reply, extraHeaders: Record<string, string>, head: boolean): void {
  const headers: Record<string, string> = { ...extraHeaders, ...(reply.headers ?? {}) };
  let payload: Buffer | undefined;
  if (reply.body !== undefined) {
    if (Buffer.isBuffer(reply.body)) payload = reply.body;
    else if (typeof reply.body === "string" && headers["content-type"]) payload = Buffer.from(reply.body);
    else {
      payload = Buffer.from(typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body));
      headers["content-type"] ??= "application/json; charset=utf-8";
    }
    headers["content-length"] ??= String(payload.length);
  } else if (reply.status !== 204 && reply.status !== 304) {
    headers["content-length"] ??= "0";
  }
  response.writeHead(reply.status, headers);
  response.end(head ? undefined : payload);
}

const ALLOWED_HEADERS = [
  "authorization",
  "apikey",
  "content-type",
  "content-profile",
  "accept-profile",
  "prefer",
  "range",
  "x-client-info",
  "x-supabase-api-version",
  "x-upsert",
  "cache-control",
].join(", ");

/**
 * Origins allowed to call from a browser: the desktop page's own origin (kavlo://app), pages served from a port of
 * 127.0.0.1 or localhost over http (development servers, the built page under test), and those configured.
 */
export class CorsPolicy {
  private readonly extra: Set<string>;

  constructor(extraOrigins: string[]) {
    this.extra = new Set(extraOrigins.map((origin) => origin.trim().replace(/\/+$/, "")).filter(Boolean));
  }

  allows(origin: string): boolean {
    if (origin === "kavlo://app" || this.extra.has(origin)) return true;
    return /^http:\/\/(127\.0\.0\.1|localhost)(:[0-9]{1,5})?$/.test(origin);
  }

  headers(request: IncomingMessage): Record<string, string> {
    const origin = request.headers.origin;
    if (typeof origin !== "string" || !this.allows(origin)) return {};
    return {
      "access-control-allow-origin": origin,
      "access-control-expose-headers": "content-range, content-length, x-supabase-api-version, x-total-count",
      vary: "Origin",
    };
  }

  preflight(request: IncomingMessage): Reply {
    const origin = request.headers.origin;
    if (typeof origin !== "string" || !this.allows(origin)) return { status: 403, body: { message: "Origin not allowed" } };
    // The origin is trusted, so the headers it asks for are granted (client versions add headers of their own);
    // only well-formed header names are echoed.
    const requested = request.headers["access-control-request-headers"];
    const headers = typeof requested === "string" && /^[A-Za-z0-9!#$%&'*+.^_`|~-]+(\s*,\s*[A-Za-z0-9!#$%&'*+.^_`|~-]+)*$/.test(requested.trim())
      ? requested.trim()
      : ALLOWED_HEADERS;
    return {
      status: 204,
      headers: {
        "access-control-allow-methods": "GET, HEAD, POST, PATCH, PUT, DELETE, OPTIONS",
        "access-control-allow-headers": headers,
        "access-control-max-age": "600",
      },
    };
  }
}

export function bearerToken(request: IncomingMessage): string | undefined {
  const header = request.headers.authorization;
  if (typeof header !== "string") return undefined;
  const match = /^Bearer\s+(.+)$/i.exec(header.trim());
  return match ? match[1]!.trim() : undefined;
}
