// The kavlo-service executable: its output lines, its data folder, e-mail confirmation, a clean stop and restart.
import assert from "node:assert/strict";
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import * as fs from "node:fs";
import * as path from "node:path";
import { after, before, describe, test } from "node:test";
import { createClient } from "@supabase/supabase-js";
import { temporaryFolder } from "./helpers.ts";

const BIN = path.resolve(import.meta.dirname, "..", "bin", "kavlo-service");
let folder: string;
let data: string;

before(() => {
  folder = temporaryFolder("kavlo-service-bin-");
  data = path.join(folder, "data");
});
after(() => {
  fs.rmSync(folder, { recursive: true, force: true });
});

interface Started {
  child: ChildProcess;
  url: string;
  key: string;
  exited: Promise<number | null>;
}

function start(args: string[]): Promise<Started> {
  const child = spawn(BIN, args, { stdio: ["ignore", "pipe", "pipe"] });
  const exited = new Promise<number | null>((resolve) => child.once("exit", (code) => resolve(code)));
  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    child.stderr!.on("data", (chunk: Buffer) => (err += chunk.toString()));
    child.stdout!.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      const url = /^url=(.+)$/m.exec(out)?.[1];
      const key = /^publishable_key=(.+)$/m.exec(out)?.[1];
      if (url && key) resolve({ child, url, key, exited });
    });
    void exited.then((code) => reject(new Error(`kavlo-service exited with ${code}: ${err}`)));
  });
}

function client(started: Started) {
  return createClient(started.url, started.key, { auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false } });
}

describe("kavlo-service", () => {
  test("--init-only creates the folder once and prints the two lines", () => {
    const first = spawnSync(BIN, ["--data", data, "--port", "54999", "--init-only"], { encoding: "utf8" });
    assert.equal(first.status, 0, first.stderr);
    const match = /^url=http:\/\/127\.0\.0\.1:54999\npublishable_key=([A-Za-z0-9_-]{46})\n$/.exec(first.stdout);
    assert.ok(match, first.stdout);
    assert.equal(fs.statSync(path.join(data, "secrets.json")).mode & 0o777, 0o600);
    const second = spawnSync(BIN, ["--data", data, "--port", "54999", "--init-only"], { encoding: "utf8" });
    assert.equal(second.stdout, first.stdout);
  });

  test("wrong arguments are refused with a message", () => {
    const cases: [string[], RegExp][] = [
      [["--port", "http"], /--port needs a number from 0 to 65535/],
      [["--port", "70000"], /--port needs a number/],
      [["--frobnicate"], /unknown argument "--frobnicate"/],
      [["--data"], /--data needs a value/],
    ];
    for (const [args, message] of cases) {
      const result = spawnSync(BIN, args, { encoding: "utf8" });
      assert.equal(result.status, 2, args.join(" "));
      assert.match(result.stderr, message);
    }
  });

  test("with --confirm-email a sign-up waits for the link; SIGTERM stops the service and its cluster", async () => {
    const started = await start(["--data", data, "--port", "0", "--confirm-email", "--quiet"]);
    try {
      const supabase = client(started);
      const signUp = await supabase.auth.signUp({ email: "onay@example.com", password: "parola123" });
      assert.equal(signUp.error, null);
      assert.equal(signUp.data.session, null);
      assert.equal(signUp.data.user?.email, "onay@example.com");

      const early = await supabase.auth.signInWithPassword({ email: "onay@example.com", password: "parola123" });
      assert.equal(early.error?.message, "Email not confirmed");

      const outbox = path.join(data, "outbox");
      const [message] = fs.readdirSync(outbox);
      assert.equal(fs.statSync(path.join(outbox, message!)).mode & 0o777, 0o600);
      const link = /^(http:\/\/\S+)$/m.exec(fs.readFileSync(path.join(outbox, message!), "utf8"))![1]!;
      assert.ok(link.startsWith(`${started.url}/auth/v1/verify?`));
      const confirmed = await fetch(link);
      assert.equal(confirmed.status, 200);
      assert.equal((await fetch(link)).status, 403); // used once

      const signIn = await supabase.auth.signInWithPassword({ email: "onay@example.com", password: "parola123" });
      assert.equal(signIn.error, null);
      assert.ok(signIn.data.session);
    } finally {
      started.child.kill("SIGTERM");
    }
    assert.equal(await started.exited, 0);
    const cluster = fs.existsSync(path.join(data, "location")) ? fs.readFileSync(path.join(data, "location"), "utf8").trim() : path.join(data, "cluster");
    assert.equal(fs.existsSync(path.join(cluster, "postmaster.pid")), false);

    // A second start keeps the key and the accounts; a third one on the same folder meanwhile is refused.
    const again = await start(["--data", data, "--port", "0", "--quiet"]);
    try {
      const third = spawnSync(BIN, ["--data", data, "--port", "0", "--quiet"], { encoding: "utf8" });
      assert.equal(third.status, 2);
      assert.match(third.stderr, /is in use by another running service/);
      const first = spawnSync(BIN, ["--data", data, "--init-only"], { encoding: "utf8" });
      assert.match(first.stdout, new RegExp(`publishable_key=${again.key}\n`));
      const signIn = await client(again).auth.signInWithPassword({ email: "onay@example.com", password: "parola123" });
      assert.equal(signIn.error, null);
    } finally {
      again.child.kill("SIGINT");
    }
    assert.equal(await again.exited, 0);
  });
});
