// What the browser tests stand on: the real local studio service, the page built against it, a tiny static
// server for the build, and Debian's chromium driven by playwright-core. Everything listens on 127.0.0.1 only.
import { spawn } from "node:child_process";
import { once } from "node:events";
import * as fs from "node:fs";
import * as http from "node:http";
import * as os from "node:os";
import * as path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const frontendRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

export const chromiumFlags = [
  "--headless=new",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

/** Reads `--name value` pairs from the command line. */
export function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 && process.argv[at + 1] !== undefined ? process.argv[at + 1] : fallback;
}

export function temporaryFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

/**
 * Starts the studio service on its own data folder and a free port; resolves once it has printed its url= and
 * publishable_key= lines. `stop()` ends that one process.
 */
export async function startStudioService(binary, { confirmEmail = false } = {}) {
  if (!fs.existsSync(binary)) throw new Error(`studio service not found at ${binary}`);
  const data = temporaryFolder("kavlo-fe-service-");
  const args = ["--data", data, "--port", "0", "--quiet"];
  if (confirmEmail) args.push("--confirm-email");
  const child = spawn(binary, args, { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));

  const values = await new Promise((resolve, reject) => {
    let stdout = "";
    const found = {};
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      for (const line of stdout.split("\n")) {
        const match = /^(url|publishable_key)=(.+)$/.exec(line.trim());
        if (match) found[match[1]] = match[2];
      }
      if (found.url && found.publishable_key) resolve(found);
    });
    child.on("exit", (code) => reject(new Error(`studio service exited with ${code} before it was ready:\n${stderr}`)));
  });

  return {
    url: values.url,
    publishableKey: values.publishable_key,
    data,
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await once(child, "exit");
      }
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
}

/** Builds the page with the given build-time settings into a fresh folder and returns that folder. */
export async function buildPage(settings) {
  const outDir = temporaryFolder("kavlo-fe-build-");
  const env = { ...process.env };
  for (const key of Object.keys(env)) if (key.startsWith("VITE_")) delete env[key];
  const child = spawn(
    path.join(frontendRoot, "node_modules", ".bin", "vite"),
    ["build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"],
    { cwd: frontendRoot, env: { ...env, ...settings }, stdio: ["ignore", "inherit", "inherit"] },
  );
  const [code] = await once(child, "exit");
  if (code !== 0) throw new Error(`vite build failed with ${code}`);
  return outDir;
}

const contentTypes = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

/** Serves a build folder on a free port of 127.0.0.1. */
export async function serveFolder(root) {
  const server = http.createServer((request, response) => {
    const pathname = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
    let file = path.join(root, pathname);
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      file = path.join(root, "index.html");
    }
    response.writeHead(200, { "content-type": contentTypes[path.extname(file)] ?? "application/octet-stream" });
    response.end(fs.readFileSync(file));
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.KAVLO_CHROMIUM ?? "/usr/bin/chromium",
    args: chromiumFlags,
    headless: true,
  });
}

/** Lists every file under `root`, relative, with "/" separators. */
export function listFiles(root, prefix = "") {
  return fs.readdirSync(root, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory()
      ? listFiles(path.join(root, entry.name), `${prefix}${entry.name}/`)
      : [`${prefix}${entry.name}`],
  ).sort();
}
