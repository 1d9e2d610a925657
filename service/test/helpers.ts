// Shared set-up of the service's tests: a throw-away data folder and cluster, a random port, the real client.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import * as fs from "node:fs";
import * as http from "node:http";
import * as os from "node:os";
import * as path from "node:path";
import { startService, type RunningService, type ServiceOptions } from "../src/service.ts";

export interface TestService extends RunningService {
  dataDirectory: string;
  stop(): Promise<void>;
}

/** A folder under the system's temporary folder that the cluster's account (when run as root) can pass through. */
export function temporaryFolder(prefix: string): string {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.chmodSync(folder, 0o755);
  return folder;
}

export async function startTestService(options: Partial<ServiceOptions> = {}): Promise<TestService> {
  const folder = temporaryFolder("kavlo-service-test-");
  const dataDirectory = path.join(folder, "data");
  const service = await startService({ dataDirectory, port: 0, durable: false, ...options });
  return {
    ...service,
    dataDirectory,
    async stop() {
      await service.close();
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

export function client(service: RunningService): SupabaseClient {
  return createClient(service.url, service.publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
}

export interface SignedIn {
  client: SupabaseClient;
  userId: string;
  accessToken: string;
  refreshToken: string;
  email: string;
}

let counter = 0;

export async function signUp(service: RunningService, name = "photographer"): Promise<SignedIn> {
  const email = `${name}-${process.pid}-${++counter}@example.com`;
  const supabase = client(service);
  const { data, error } = await supabase.auth.signUp({ email, password: "correct horse battery" });
  if (error || !data.session || !data.user) throw new Error(`sign-up failed: ${error?.message}`);
  return {
    client: supabase,
    userId: data.user.id,
    accessToken: data.session.access_token,
    refreshToken: data.session.refresh_token,
    email,
  };
}

/** A plain HTTP request to the service, as the desktop core makes them. */
export async function request(
  service: RunningService,
  method: string,
  pathAndQuery: string,
  options: { headers?: Record<string, string>; body?: string | Buffer } = {},
): Promise<{ status: number; headers: Headers; text: string; json: () => unknown }> {
  const body = Buffer.isBuffer(options.body) ? new Uint8Array(options.body) : options.body;
  const response = await fetch(service.url + pathAndQuery, { method, headers: options.headers, body });
  const text = method === "HEAD" ? "" : await response.text();
  return { status: response.status, headers: response.headers, text, json: () => JSON.parse(text) };
}

export function authHeaders(service: RunningService, accessToken: string): Record<string, string> {
  return { apikey: service.publishableKey, authorization: `Bearer ${accessToken}` };
}

/** A request whose path is sent exactly as given (fetch would resolve "." and ".." segments first). */
export function rawRequest(
  service: RunningService,
  method: string,
  rawPath: string,
  headers: Record<string, string>,
  body: Buffer,
): Promise<{ status: number; text: string }> {
  const { port } = new URL(service.url);
  return new Promise((resolve, reject) => {
    const outgoing = http.request({ host: "127.0.0.1", port, method, path: rawPath, headers }, (incoming) => {
      const chunks: Buffer[] = [];
      incoming.on("data", (chunk: Buffer) => chunks.push(chunk));
      incoming.on("end", () => resolve({ status: incoming.statusCode ?? 0, text: Buffer.concat(chunks).toString() }));
    });
    outgoing.on("error", reject);
    outgoing.end(body);
  });
}
