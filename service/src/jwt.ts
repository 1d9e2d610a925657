// HS256 JSON Web Tokens, as the hosted auth service issues them for signed-in users.
import { createHmac, timingSafeEqual } from "node:crypto";

export type Claims = Record<string, unknown> & { sub?: string; role?: string; exp?: number; session_id?: string };

export class JwtError extends Error {
  constructor(
    message: string,
    readonly expired = false,
  ) {
    super(message);
  }
}

function encodePart(value: unknown): string {
  return Buffer.from(JSON.stringify(value)).toString("base64url");
}

export function signJwt(claims: Claims, secret: string): string {
  const body = `${encodePart({ alg: "HS256", typ: "JWT" })}.${encodePart(claims)}`;
  const signature = createHmac("sha256", secret).update(body).digest("base64url");
  return `${body}.${signature}`;
}

export function verifyJwt(token: string, secret: string, now = Date.now()): Claims {
  const parts = token.split(".");
  if (parts.length !== 3) throw new JwtError("token contains an invalid number of segments");
  const [headerPart, claimsPart, signaturePart] = parts as [string, string, string];
  let header: unknown;
  let claims: unknown;
  try {
    header = JSON.parse(Buffer.from(headerPart, "base64url").toString("utf8"));
    claims = JSON.parse(Buffer.from(claimsPart, "base64url").toString("utf8"));
  } catch {
    throw new JwtError("token is malformed");
  }
  if (typeof header !== "object" || header === null || (header as { alg?: unknown }).alg !== "HS256") {
    throw new JwtError("signing method is not HS256");
  }
  const expected = createHmac("sha256", secret).update(`${headerPart}.${claimsPart}`).digest();
  const given = Buffer.from(signaturePart, "base64url");
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    throw new JwtError("signature is invalid");
  }
  if (typeof claims !== "object" || claims === null || Array.isArray(claims)) throw new JwtError("token is malformed");
  const exp = (claims as Claims).exp;
  if (typeof exp !== "number") throw new JwtError("token has no expiry");
  if (exp * 1000 <= now) throw new JwtError("token is expired", true);
  return claims as Claims;
}
