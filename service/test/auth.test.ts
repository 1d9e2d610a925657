import assert from "node:assert/strict";
import * as fs from "node:fs";
import * as path from "node:path";
import { after, before, describe, test } from "node:test";
import { signJwt } from "../src/jwt.ts";
import { client, request, signUp, startTestService, type TestService } from "./helpers.ts";

let service: TestService;

before(async () => {
  service = await startTestService();
});
after(async () => {
  await service?.stop();
});

describe("sign-up and sign-in with the real client", () => {
  test("sign-up answers a session whose user and token the service accepts", async () => {
    const supabase = client(service);
    const { data, error } = await supabase.auth.signUp({ email: "Ayse.Yilmaz@Example.com", password: "parola123" });
    assert.equal(error, null);
    assert.ok(data.session);
    assert.equal(data.user?.email, "ayse.yilmaz@example.com");
    assert.equal(data.session.token_type, "bearer");
    assert.equal(data.session.expires_in, 3600);
    const { data: current, error: userError } = await supabase.auth.getUser();
    assert.equal(userError, null);
    assert.equal(current.user?.id, data.user?.id);
  });

  test("password sign-in, then the error texts the studio translates", async () => {
    const supabase = client(service);
    await supabase.auth.signUp({ email: "mehmet@example.com", password: "parola123" });
    await supabase.auth.signOut();

    const ok = await supabase.auth.signInWithPassword({ email: "mehmet@example.com", password: "parola123" });
    assert.equal(ok.error, null);
    assert.equal(ok.data.user?.email, "mehmet@example.com");

    const cases: { name: string; run: () => Promise<{ error: { message: string; status?: number; code?: string } | null }>; message: string; status: number; code: string }[] = [
      {
        name: "wrong password",
        run: () => client(service).auth.signInWithPassword({ email: "mehmet@example.com", password: "yanlis-parola" }),
        message: "Invalid login credentials",
        status: 400,
        code: "invalid_credentials",
      },
      {
        name: "unknown e-mail",
        run: () => client(service).auth.signInWithPassword({ email: "kimse@example.com", password: "parola123" }),
        message: "Invalid login credentials",
        status: 400,
        code: "invalid_credentials",
      },
      {
        name: "second sign-up of the same address, in another letter case",
        run: () => client(service).auth.signUp({ email: "MEHMET@example.com", password: "baska-parola" }),
        message: "User already registered",
        status: 422,
        code: "user_already_exists",
      },
      {
        name: "short password",
        run: () => client(service).auth.signUp({ email: "kisa@example.com", password: "12345" }),
        message: "Password should be at least 6 characters.",
        status: 422,
        code: "weak_password",
      },
      {
        name: "malformed e-mail",
        run: () => client(service).auth.signUp({ email: "not-an-address", password: "parola123" }),
        message: "Unable to validate email address: invalid format",
        status: 400,
        code: "email_address_invalid",
      },
    ];
    for (const c of cases) {
      const { error } = await c.run();
      assert.ok(error, c.name);
      assert.deepEqual({ message: error.message, status: error.status, code: error.code }, { message: c.message, status: c.status, code: c.code }, c.name);
    }
  });

  test("a refresh token rotates and works once; its reuse ends the session", async () => {
    const user = await signUp(service);
    const first = await client(service).auth.refreshSession({ refresh_token: user.refreshToken });
    assert.equal(first.error, null);
    assert.notEqual(first.data.session?.refresh_token, user.refreshToken);
    assert.equal(first.data.user?.id, user.userId);

    const reused = await client(service).auth.refreshSession({ refresh_token: user.refreshToken });
    assert.equal(reused.error?.message, "Invalid Refresh Token: Already Used");
    assert.equal(reused.data.session, null);

    // The reuse ended the session, so the rotated token is gone too.
    const rotated = await client(service).auth.refreshSession({ refresh_token: first.data.session!.refresh_token });
    assert.equal(rotated.error?.message, "Invalid Refresh Token: Refresh Token Not Found");

    const unknown = await client(service).auth.refreshSession({ refresh_token: "not-a-token" });
    assert.equal(unknown.error?.message, "Invalid Refresh Token: Refresh Token Not Found");
  });

  test("sign-out ends the session: its refresh token and its user lookup stop working", async () => {
    const user = await signUp(service);
    const { error } = await user.client.auth.signOut();
    assert.equal(error, null);
    assert.equal((await user.client.auth.getSession()).data.session, null);

    const refreshed = await client(service).auth.refreshSession({ refresh_token: user.refreshToken });
    assert.equal(refreshed.error?.message, "Invalid Refresh Token: Refresh Token Not Found");

    const lookup = await request(service, "GET", "/auth/v1/user", {
      headers: { apikey: service.publishableKey, authorization: `Bearer ${user.accessToken}` },
    });
    assert.equal(lookup.status, 403);
    assert.equal((lookup.json() as { code: string }).code, "session_not_found");
  });

  test("the auth state subscription reports sign-in and sign-out", async () => {
    const supabase = client(service);
    const events: string[] = [];
    const { data } = supabase.auth.onAuthStateChange((event) => events.push(event));
    await supabase.auth.signUp({ email: "abone@example.com", password: "parola123" });
    await supabase.auth.signOut();
    data.subscription.unsubscribe();
    assert.deepEqual(events.filter((e) => e !== "INITIAL_SESSION"), ["SIGNED_IN", "SIGNED_OUT"]);
  });
});

describe("keys, tokens and browser origins", () => {
  test("requests without the publishable key, or with another, are refused", async () => {
    const cases = [
      { headers: {} as Record<string, string>, message: "No API key found in request" },
      { headers: { apikey: "sb_publishable_" + "x".repeat(31) }, message: "Invalid API key" },
    ];
    for (const c of cases) {
      for (const route of ["/rest/v1/albums?select=id", "/auth/v1/settings"]) {
        const answer = await request(service, "GET", route, { headers: c.headers });
        assert.equal(answer.status, 401, route);
        assert.equal((answer.json() as { message: string }).message, c.message, route);
      }
    }
  });

  test("a token signed with another secret, or expired, is refused by the data routes", async () => {
    const user = await signUp(service);
    const claims = JSON.parse(Buffer.from(user.accessToken.split(".")[1]!, "base64url").toString());
    const forged = signJwt(claims, "not-the-secret");
    const expired = signJwt({ ...claims, exp: Math.floor(Date.now() / 1000) - 10 }, service.secrets.jwtSecret);
    const cases = [
      { token: forged, code: "PGRST301" },
      { token: expired, code: "PGRST303", message: "JWT expired" },
      { token: "garbage", code: "PGRST301" },
    ];
    for (const c of cases) {
      const answer = await request(service, "GET", "/rest/v1/albums?select=id", {
        headers: { apikey: service.publishableKey, authorization: `Bearer ${c.token}` },
      });
      assert.equal(answer.status, 401);
      const body = answer.json() as { code: string; message: string };
      assert.equal(body.code, c.code);
      if (c.message) assert.equal(body.message, c.message);
    }
  });

  test("access tokens are HS256, last one hour and carry the user's claims", async () => {
    const user = await signUp(service);
    const [header, payload] = user.accessToken.split(".").slice(0, 2).map((part) => JSON.parse(Buffer.from(part, "base64url").toString()));
    assert.deepEqual(header, { alg: "HS256", typ: "JWT" });
    assert.equal(payload.sub, user.userId);
    assert.equal(payload.role, "authenticated");
    assert.equal(payload.aud, "authenticated");
    assert.equal(payload.exp - payload.iat, 3600);
    assert.equal(payload.email, user.email);
  });

  test("the secrets are the folder's own, kept with mode 0600, and the key has the hosted shape", () => {
    const file = path.join(service.dataDirectory, "secrets.json");
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.match(service.publishableKey, /^[A-Za-z0-9_-]{46}$/);
    assert.ok(service.secrets.jwtSecret.length >= 32);
  });

  test("CORS answers the desktop page and loopback origins only", async () => {
    const cases = [
      { origin: "kavlo://app", allowed: true },
      { origin: "http://127.0.0.1:5173", allowed: true },
      { origin: "http://localhost:4173", allowed: true },
      { origin: "https://evil.example", allowed: false },
      { origin: "http://127.0.0.1.evil.example", allowed: false },
    ];
    for (const c of cases) {
      const preflight = await request(service, "OPTIONS", "/rest/v1/albums", {
        headers: { origin: c.origin, "access-control-request-method": "POST", "access-control-request-headers": "authorization,apikey,prefer" },
      });
      assert.equal(preflight.status, c.allowed ? 204 : 403, c.origin);
      assert.equal(preflight.headers.get("access-control-allow-origin"), c.allowed ? c.origin : null, c.origin);
      if (c.allowed) assert.match(preflight.headers.get("access-control-allow-headers") ?? "", /apikey/);
    }
  });

  test("the request log names method, path and status, and never a password or token", async () => {
    const lines: string[] = [];
    const logged = await startTestService({ log: (line) => lines.push(line) });
    try {
      const user = await signUp(logged, "logged");
      await user.client.from("albums").select("id").eq("title", "gizli-baslik");
      await client(logged).auth.refreshSession({ refresh_token: user.refreshToken });
      const text = lines.join("\n");
      assert.match(text, /POST \/auth\/v1\/signup 200/);
      assert.match(text, /GET \/rest\/v1\/albums 200/);
      for (const secret of ["correct horse battery", user.accessToken, user.refreshToken, logged.publishableKey, "gizli-baslik"]) {
        assert.ok(!text.includes(secret), "the log holds a secret");
      }
    } finally {
      await logged.stop();
    }
  });
});
