// The auth routes (/auth/v1) that the studio uses: sign-up, password and refresh-token grants, the current user,
// sign-out, and the e-mail confirmation link. Replies and error texts are shaped as the hosted auth service gives
// them, because the client library reads them and the studio translates the texts.
import { createHash, randomBytes, randomUUID, scrypt as scryptCallback, timingSafeEqual } from "node:crypto";
import * as fs from "node:fs";
import * as path from "node:path";
import { promisify } from "node:util";
import type pg from "pg";
import { HttpError, type Reply } from "./http.ts";
import { JwtError, signJwt, verifyJwt, type Claims } from "./jwt.ts";

const scrypt = promisify(scryptCallback) as (password: string, salt: Buffer, length: number, options: object) => Promise<Buffer>;

export const ACCESS_TOKEN_SECONDS = 3600;
const SCRYPT = { N: 16384, r: 8, p: 1 };
const MIN_PASSWORD_LENGTH = 6;

export function authError(status: number, code: string, message: string, extra: Record<string, unknown> = {}): HttpError {
  // "code" as the 2024-01-01 API version words it; "error_code" and "msg" for older clients.
  return new HttpError(status, { code, error_code: code, msg: message, message, ...extra }, { "x-supabase-api-version": "2024-01-01" });
}

export async function hashPassword(password: string): Promise<string> {
  const salt = randomBytes(16);
  const hash = await scrypt(password, salt, 32, { ...SCRYPT, maxmem: 64 * 1024 * 1024 });
  return `scrypt$${SCRYPT.N}$${SCRYPT.r}$${SCRYPT.p}$${salt.toString("base64")}$${hash.toString("base64")}`;
}

export async function verifyPassword(password: string, stored: string): Promise<boolean> {
  const [scheme, n, r, p, saltText, hashText] = stored.split("$");
  if (scheme !== "scrypt" || !saltText || !hashText) return false;
  const expected = Buffer.from(hashText, "base64");
  const actual = await scrypt(password, Buffer.from(saltText, "base64"), expected.length, {
    N: Number(n),
    r: Number(r),
    p: Number(p),
    maxmem: 64 * 1024 * 1024,
  });
  return timingSafeEqual(actual, expected);
}

function digest(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

interface UserRow {
  id: string;
  aud: string;
  role: string;
  email: string;
  encrypted_password: string;
  email_confirmed_at: Date | null;
  confirmation_sent_at: Date | null;
  last_sign_in_at: Date | null;
  raw_app_meta_data: Record<string, unknown>;
  raw_user_meta_data: Record<string, unknown>;
  created_at: Date;
  updated_at: Date;
}

function iso(value: Date | null): string | undefined {
  return value ? value.toISOString() : undefined;
}

export function userBody(user: UserRow): Record<string, unknown> {
  const identityId = user.id;
  return {
    id: user.id,
    aud: user.aud,
    role: user.role,
    email: user.email,
    email_confirmed_at: iso(user.email_confirmed_at),
    phone: "",
    confirmation_sent_at: iso(user.confirmation_sent_at),
    confirmed_at: iso(user.email_confirmed_at),
    last_sign_in_at: iso(user.last_sign_in_at),
    app_metadata: user.raw_app_meta_data,
    user_metadata: user.raw_user_meta_data,
    identities: [
      {
        identity_id: identityId,
        id: user.id,
        user_id: user.id,
        identity_data: { email: user.email, email_verified: user.email_confirmed_at !== null, sub: user.id },
        provider: "email",
        last_sign_in_at: iso(user.last_sign_in_at),
        created_at: user.created_at.toISOString(),
        updated_at: user.updated_at.toISOString(),
        email: user.email,
      },
    ],
    created_at: user.created_at.toISOString(),
    updated_at: user.updated_at.toISOString(),
    is_anonymous: false,
  };
}

export interface AuthOptions {
  jwtSecret: string;
  /** Sign-ups get no session until the address is confirmed through the link in the outbox. */
  confirmEmail: boolean;
  /** Folder where confirmation messages are written instead of being mailed. */
  outboxDirectory: string;
  /** The service's own address, used as the token issuer and in confirmation links. */
  url: () => string;
}

export interface Caller {
  role: "anon" | "authenticated" | "service_role";
  claims: Claims;
}

export class Auth {
  constructor(
    private readonly pool: pg.Pool,
    private readonly options: AuthOptions,
  ) {}

  /** Reads the caller of a data request from its bearer token: the publishable key or no token is "anon". */
  caller(token: string | undefined, publishableKey: string): Caller {
    if (token === undefined || token === publishableKey) return { role: "anon", claims: { role: "anon" } };
    let claims: Claims;
    try {
      claims = verifyJwt(token, this.options.jwtSecret);
    } catch (error) {
      const expired = error instanceof JwtError && error.expired;
      throw new HttpError(401, {
        code: expired ? "PGRST303" : "PGRST301",
        details: null,
        hint: null,
        message: expired ? "JWT expired" : "JWSError (CompactDecodeError Invalid number of parts: Expected 3 parts; got 1)",
      }, { "www-authenticate": expired ? 'Bearer error="invalid_token", error_description="JWT expired"' : 'Bearer error="invalid_token"' });
    }
    const role = claims.role;
    if (role !== "anon" && role !== "authenticated" && role !== "service_role") {
      throw new HttpError(401, { code: "PGRST301", details: null, hint: null, message: "JWT role is not allowed" });
    }
    return { role, claims };
  }

  async handle(method: string, route: string, query: URLSearchParams, body: unknown, token: string | undefined): Promise<Reply> {
    if (method === "POST" && route === "signup") return this.signUp(body);
    if (method === "POST" && route === "token") {
      const grant = query.get("grant_type");
      if (grant === "password") return this.passwordGrant(body);
      if (grant === "refresh_token") return this.refreshGrant(body);
      throw authError(400, "validation_failed", "unsupported_grant_type");
    }
    if (method === "GET" && route === "user") return { status: 200, body: userBody(await this.currentUser(token)) };
    if (method === "POST" && route === "logout") return this.logout(query, token);
    if (method === "GET" && route === "verify") return this.verify(query);
    if (method === "GET" && route === "settings") {
      return {
        status: 200,
        body: {
          external: { email: true, phone: false },
          disable_signup: false,
          mailer_autoconfirm: !this.options.confirmEmail,
          phone_autoconfirm: false,
          sms_provider: "",
        },
      };
    }
    throw authError(404, "not_found", "Not Found");
  }

  private credentials(body: unknown): { email: string; password: string } {
    const record = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
    const email = typeof record.email === "string" ? record.email.trim().toLowerCase() : "";
    const password = typeof record.password === "string" ? record.password : "";
    return { email, password };
  }

  private async signUp(body: unknown): Promise<Reply> {
    const { email, password } = this.credentials(body);
    if (email === "") throw authError(400, "validation_failed", "To signup, please provide your email");
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email) || email.length > 255) {
      throw authError(400, "email_address_invalid", "Unable to validate email address: invalid format");
    }
    if (password === "") throw authError(422, "validation_failed", "Signup requires a valid password");
    if ([...password].length < MIN_PASSWORD_LENGTH) {
      throw authError(422, "weak_password", `Password should be at least ${MIN_PASSWORD_LENGTH} characters.`, {
        weak_password: { reasons: ["length"] },
      });
    }
    const record = body as Record<string, unknown>;
    const metadata = typeof record.data === "object" && record.data !== null && !Array.isArray(record.data) ? record.data : {};
    const encrypted = await hashPassword(password);
    const confirmationToken = this.options.confirmEmail ? randomBytes(24).toString("base64url") : null;
    let user: UserRow;
    try {
      const result = await this.pool.query<UserRow>(
        `insert into auth.users (email, encrypted_password, email_confirmed_at, confirmation_token, confirmation_sent_at,
                                 raw_user_meta_data, last_sign_in_at)
         values ($1, $2, case when $3::boolean then null else now() end, $4,
                 case when $3::boolean then now() else null end, $5::jsonb,
                 case when $3::boolean then null else now() end)
         returning *`,
        [email, encrypted, this.options.confirmEmail, confirmationToken && digest(confirmationToken), JSON.stringify(metadata)],
      );
      user = result.rows[0]!;
    } catch (error) {
      if ((error as { code?: string }).code === "23505") throw authError(422, "user_already_exists", "User already registered");
      throw error;
    }
    if (confirmationToken) {
      this.writeConfirmation(user.email, confirmationToken);
      return { status: 200, body: userBody(user) };
    }
    return { status: 200, body: await this.issueSession(user, "password") };
  }

  // Confirmation messages go to files in the outbox (mode 0600), never to the log: the link is a credential.
  private writeConfirmation(email: string, token: string): void {
    fs.mkdirSync(this.options.outboxDirectory, { recursive: true, mode: 0o700 });
    const link = `${this.options.url()}/auth/v1/verify?type=signup&token=${token}`;
    const name = `${Date.now()}-${randomUUID()}.txt`;
    fs.writeFileSync(
      path.join(this.options.outboxDirectory, name),
      `To: ${email}\nSubject: Confirm your signup\n\nFollow this link to confirm your e-mail address:\n${link}\n`,
      { mode: 0o600 },
    );
  }

  private async verify(query: URLSearchParams): Promise<Reply> {
    const token = query.get("token") ?? "";
    const result = await this.pool.query(
      `update auth.users set email_confirmed_at = now(), confirmation_token = null, updated_at = now()
        where confirmation_token = $1 and email_confirmed_at is null returning id`,
      [digest(token)],
    );
    if (result.rowCount === 0) {
      return {
        status: 403,
        headers: { "content-type": "text/html; charset=utf-8" },
        body: "<!doctype html><meta charset=utf-8><title>Kavlo Studio</title><p>Doğrulama bağlantısı geçersiz veya daha önce kullanılmış.</p>",
      };
    }
    return {
      status: 200,
      headers: { "content-type": "text/html; charset=utf-8" },
      body: "<!doctype html><meta charset=utf-8><title>Kavlo Studio</title><p>E-posta adresiniz doğrulandı. Kavlo Studio'ya dönüp giriş yapabilirsiniz.</p>",
    };
  }

  private async passwordGrant(body: unknown): Promise<Reply> {
    const { email, password } = this.credentials(body);
    if (email === "" || password === "") throw authError(400, "validation_failed", "missing email or phone");
    const result = await this.pool.query<UserRow>("select * from auth.users where lower(email) = $1", [email]);
    const user = result.rows[0];
    // Hash even when there is no such user, so that the answer takes as long either way.
    const matches = user
      ? await verifyPassword(password, user.encrypted_password)
      : (await hashPassword(password), false);
    if (!user || !matches) throw authError(400, "invalid_credentials", "Invalid login credentials");
    if (user.email_confirmed_at === null) throw authError(400, "email_not_confirmed", "Email not confirmed");
    const updated = await this.pool.query<UserRow>(
      "update auth.users set last_sign_in_at = now() where id = $1 returning *",
      [user.id],
    );
    return { status: 200, body: await this.issueSession(updated.rows[0]!, "password") };
  }

  private async refreshGrant(body: unknown): Promise<Reply> {
    const record = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
    const token = typeof record.refresh_token === "string" ? record.refresh_token : "";
    if (token === "") throw authError(400, "validation_failed", "refresh_token required");
    const client = await this.pool.connect();
    try {
      await client.query("begin");
      const found = await client.query<{ session_id: string; user_id: string; revoked: boolean }>(
        "select session_id, user_id, revoked from auth.refresh_tokens where token_hash = $1 for update",
        [digest(token)],
      );
      const row = found.rows[0];
      if (!row) {
        await client.query("rollback");
        throw authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      }
      if (row.revoked) {
        // A used token presented again may have been stolen: end the whole session, as the hosted service does.
        await client.query("delete from auth.sessions where id = $1", [row.session_id]);
        await client.query("commit");
        throw authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
      }
      await client.query("update auth.refresh_tokens set revoked = true where token_hash = $1", [digest(token)]);
      const users = await client.query<UserRow>("select * from auth.users where id = $1", [row.user_id]);
      const next = randomBytes(32).toString("base64url");
      await client.query("insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)", [
        digest(next),
        row.session_id,
        row.user_id,
      ]);
      await client.query("commit");
      return { status: 200, body: this.sessionBody(users.rows[0]!, row.session_id, next, "password") };
    } catch (error) {
      await client.query("rollback").catch(() => {});
      throw error;
    } finally {
      client.release();
    }
  }

  private async issueSession(user: UserRow, method: string): Promise<Record<string, unknown>> {
    const refresh = randomBytes(32).toString("base64url");
    const client = await this.pool.connect();
    try {
      await client.query("begin");
      const session = await client.query<{ id: string }>("insert into auth.sessions (user_id) values ($1) returning id", [user.id]);
      const sessionId = session.rows[0]!.id;
      await client.query("insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)", [
        digest(refresh),
        sessionId,
        user.id,
      ]);
      await client.query("commit");
      return this.sessionBody(user, sessionId, refresh, method);
    } catch (error) {
      await client.query("rollback").catch(() => {});
      throw error;
    } finally {
      client.release();
    }
  }

  private sessionBody(user: UserRow, sessionId: string, refreshToken: string, method: string): Record<string, unknown> {
    const now = Math.floor(Date.now() / 1000);
    const expiresAt = now + ACCESS_TOKEN_SECONDS;
    const claims: Claims = {
      iss: `${this.options.url()}/auth/v1`,
      sub: user.id,
      aud: "authenticated",
      exp: expiresAt,
      iat: now,
      email: user.email,
      phone: "",
      app_metadata: user.raw_app_meta_data,
      user_metadata: user.raw_user_meta_data,
      role: "authenticated",
      aal: "aal1",
      amr: [{ method, timestamp: now }],
      session_id: sessionId,
      is_anonymous: false,
    };
    return {
      access_token: signJwt(claims, this.options.jwtSecret),
      token_type: "bearer",
      expires_in: ACCESS_TOKEN_SECONDS,
      expires_at: expiresAt,
      refresh_token: refreshToken,
      user: userBody(user),
    };
  }

  private userClaims(token: string | undefined): Claims {
    if (!token) throw authError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    try {
      const claims = verifyJwt(token, this.options.jwtSecret);
      if (typeof claims.sub !== "string" || claims.sub === "") throw new JwtError("no subject");
      return claims;
    } catch (error) {
      if (error instanceof JwtError && error.expired) {
        throw authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired");
      }
      throw authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, signature is invalid");
    }
  }

  /** The signed-in user of an access token whose session still exists; used by /user and the functions. */
  async currentUser(token: string | undefined): Promise<UserRow> {
    const claims = this.userClaims(token);
    if (typeof claims.session_id === "string") {
      const session = await this.pool.query("select 1 from auth.sessions where id = $1", [claims.session_id]);
      if (session.rowCount === 0) throw authError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    }
    const result = await this.pool.query<UserRow>("select * from auth.users where id = $1", [claims.sub]);
    if (!result.rows[0]) throw authError(403, "user_not_found", "User from sub claim in JWT does not exist");
    return result.rows[0];
  }

  private async logout(query: URLSearchParams, token: string | undefined): Promise<Reply> {
    const claims = this.userClaims(token);
    const scope = query.get("scope") ?? "global";
    if (scope === "local") {
      await this.pool.query("delete from auth.sessions where id = $1", [claims.session_id ?? null]);
    } else if (scope === "others") {
      await this.pool.query("delete from auth.sessions where user_id = $1 and id is distinct from $2", [claims.sub, claims.session_id ?? null]);
    } else if (scope === "global") {
      await this.pool.query("delete from auth.sessions where user_id = $1", [claims.sub]);
    } else {
      throw authError(400, "validation_failed", "Unsupported logout scope");
    }
    return { status: 204 };
  }
}
