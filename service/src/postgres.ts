// A private PostgreSQL 15 cluster for the service: created with initdb on first start, started on 127.0.0.1 on a
// free port with password authentication, stopped with the service.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import * as fs from "node:fs";
import * as net from "node:net";
import * as path from "node:path";
import pg from "pg";

const PG_BIN = process.env.KAVLO_PG_BIN ?? "/usr/lib/postgresql/15/bin";
const SUPERUSER = "kavlo_admin";
const DATABASE = "postgres";

export interface ClusterOptions {
  /** Off in tests: no fsync, so that throw-away clusters start and fill quickly. */
  durable: boolean;
  /** Password of the cluster's superuser, kept in the service's secrets file. */
  password: string;
  /** File that receives the server's own messages. */
  logPath: string;
}

interface Account {
  uid: number;
  gid: number;
}

// Postgres refuses to run as root, so a root-run service runs the cluster as the "postgres" system account.
function clusterAccount(): Account | undefined {
  if (process.getuid?.() !== 0) return undefined;
  const passwd = fs.readFileSync("/etc/passwd", "utf8").split("\n");
  const line = passwd.find((entry) => entry.startsWith("postgres:"));
  if (!line) throw new Error("Running as root needs the system account \"postgres\" to run the database cluster");
  const fields = line.split(":");
  return { uid: Number(fields[2]), gid: Number(fields[3]) };
}

function accountCanReach(account: Account, directory: string): boolean {
  const probe = spawnSync("/usr/bin/test", ["-x", directory], {
    uid: account.uid,
    gid: account.gid,
  });
  return probe.status === 0;
}

const FALLBACK_ROOT = "/var/lib/kavlo-studio/clusters";

function postmasterRunning(cluster: string): boolean {
  try {
    const pid = Number(fs.readFileSync(path.join(cluster, "postmaster.pid"), "utf8").split("\n")[0]);
    return Number.isInteger(pid) && pid > 1 && fs.existsSync(`/proc/${pid}`);
  } catch {
    return false;
  }
}

// Clusters kept outside their data folder outlive it when the folder is simply deleted (test folders are): remove
// those whose data folder is gone and that are not running.
function sweepOrphanClusters(): void {
  let entries: fs.Dirent[];
  try {
    entries = fs.readdirSync(FALLBACK_ROOT, { withFileTypes: true });
  } catch {
    return;
  }
  for (const entry of entries) {
    if (!entry.isDirectory() || !/^[0-9a-f]{24}$/.test(entry.name)) continue;
    const cluster = path.join(FALLBACK_ROOT, entry.name);
    const ownerFile = `${cluster}.owner`;
    let owner = "";
    try {
      owner = fs.readFileSync(ownerFile, "utf8").trim();
    } catch {
      // no owner recorded
    }
    if (owner !== "" && fs.existsSync(path.join(owner, "location"))) continue;
    if (postmasterRunning(cluster)) continue;
    fs.rmSync(cluster, { recursive: true, force: true });
    fs.rmSync(ownerFile, { force: true });
  }
}

/**
 * Where the cluster lives. Normally `directory`/cluster; when the service runs as root and the postgres account
 * cannot reach the data folder (it is under /root, or in a folder of mode 0700), the cluster goes to
 * /var/lib/kavlo-studio/clusters/<digest of the folder's path>, recorded in `directory`/location so that later
 * starts find it.
 */
export function resolveClusterDirectory(directory: string): string {
  const account = clusterAccount();
  fs.mkdirSync(directory, { recursive: true, mode: 0o700 });
  if (account) sweepOrphanClusters();
  const pointer = path.join(directory, "location");
  if (fs.existsSync(pointer)) return fs.readFileSync(pointer, "utf8").trim();
  if (!account) return path.join(directory, "cluster");
  // The postgres account may pass through the data folder (not list it) to reach its own cluster folder.
  fs.chmodSync(directory, 0o711);
  if (accountCanReach(account, directory)) return path.join(directory, "cluster");
  const realDirectory = fs.realpathSync(directory);
  const digest = createHash("sha256").update(realDirectory).digest("hex").slice(0, 24);
  const elsewhere = path.join(FALLBACK_ROOT, digest);
  fs.mkdirSync(FALLBACK_ROOT, { recursive: true, mode: 0o755 });
  // A cluster there without a pointer belonged to an earlier data folder of the same path that was removed; its
  // password went with that folder's secrets, so it cannot serve this one.
  if (fs.existsSync(elsewhere) && !postmasterRunning(elsewhere)) fs.rmSync(elsewhere, { recursive: true, force: true });
  fs.writeFileSync(`${elsewhere}.owner`, realDirectory + "\n", { mode: 0o644 });
  fs.writeFileSync(pointer, elsewhere + "\n", { mode: 0o600 });
  return elsewhere;
}

function run(command: string, args: string[], account: Account | undefined, input?: string): void {
  const result = spawnSync(command, args, {
    input,
    encoding: "utf8",
    uid: account?.uid,
    gid: account?.gid,
    env: { PATH: process.env.PATH ?? "/usr/bin:/bin", LANG: "C.UTF-8", LC_ALL: "C.UTF-8" },
  });
  if (result.status !== 0) {
    throw new Error(`${path.basename(command)} failed: ${(result.stderr || result.stdout || "").trim()}`);
  }
}

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });
}

export class Cluster {
  private child: ChildProcess | undefined;
  private exited: Promise<void> | undefined;
  pool: pg.Pool | undefined;
  port = 0;

  constructor(
    readonly directory: string,
    private readonly options: ClusterOptions,
  ) {}

  /** Creates the cluster when its folder holds none. Answers whether it was created now. */
  initialise(): boolean {
    const account = clusterAccount();
    if (fs.existsSync(path.join(this.directory, "PG_VERSION"))) return false;
    fs.mkdirSync(this.directory, { recursive: true, mode: 0o700 });
    if (account) fs.chownSync(this.directory, account.uid, account.gid);
    // Beside the cluster folder, which initdb wants empty; readable by the cluster's account only.
    const passwordFile = path.join(path.dirname(this.directory), `.${path.basename(this.directory)}-initdb-password`);
    fs.writeFileSync(passwordFile, this.options.password, { mode: 0o600 });
    if (account) fs.chownSync(passwordFile, account.uid, account.gid);
    try {
      run(
        path.join(PG_BIN, "initdb"),
        [
          "-D", this.directory,
          "-U", SUPERUSER,
          "--pwfile", passwordFile,
          "--auth=scram-sha-256",
          "--encoding=UTF8",
          "--locale=C.UTF-8",
          ...(this.options.durable ? [] : ["--no-sync"]),
        ],
        account,
      );
    } finally {
      fs.rmSync(passwordFile, { force: true });
    }
    return true;
  }

  // A postmaster left running by a service that was killed holds the folder; it is ours, so stop it first.
  private async stopLeftover(): Promise<void> {
    const pidFile = path.join(this.directory, "postmaster.pid");
    if (!fs.existsSync(pidFile)) return;
    const pid = Number(fs.readFileSync(pidFile, "utf8").split("\n")[0]);
    if (!Number.isInteger(pid) || pid <= 1) return;
    let command = "";
    try {
      command = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
    } catch {
      return; // not running: postgres removes the stale file itself
    }
    if (!command.includes("postgres") || !command.includes(this.directory)) return;
    process.kill(pid, "SIGINT");
    for (let i = 0; i < 200 && fs.existsSync(`/proc/${pid}`); i++) await new Promise((r) => setTimeout(r, 50));
  }

  async start(): Promise<void> {
    await this.stopLeftover();
    // The free port is chosen before the server binds it, so another program may take it first; the server then
    // exits at once and a new port is tried.
    for (let attempt = 1; ; attempt++) {
      if (await this.launch()) break;
      if (attempt === 3) throw new Error(`PostgreSQL did not start; see ${this.options.logPath}`);
    }
    this.pool = new pg.Pool({ ...this.connection(), max: 10 });
    // An idle client that loses its server (the cluster stopping) must not crash the service.
    this.pool.on("error", () => {});
  }

  /** Starts the server on a free port; answers false when it exited before accepting connections. */
  private async launch(): Promise<boolean> {
    const account = clusterAccount();
    this.port = await freePort();
    const args = [
      "-D", this.directory,
      "-p", String(this.port),
      "-c", "listen_addresses=127.0.0.1",
      "-c", "unix_socket_directories=",
      "-c", "max_connections=40",
      "-c", "shared_buffers=32MB",
      "-c", "logging_collector=off",
      "-c", "log_min_messages=warning",
      "-c", "log_statement=none",
      "-c", "timezone=UTC",
      ...(this.options.durable ? [] : ["-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off"]),
    ];
    const logFile = fs.openSync(this.options.logPath, "a", 0o600);
    const child = spawn(path.join(PG_BIN, "postgres"), args, {
      uid: account?.uid,
      gid: account?.gid,
      stdio: ["ignore", logFile, logFile],
      env: { PATH: process.env.PATH ?? "/usr/bin:/bin", LANG: "C.UTF-8", LC_ALL: "C.UTF-8" },
    });
    fs.closeSync(logFile);
    this.child = child;
    this.exited = new Promise((resolve) => child.once("exit", () => resolve()));
    let childExited = false;
    child.once("exit", () => (childExited = true));

    const deadline = Date.now() + 120_000;
    for (;;) {
      if (childExited) return false;
      const client = new pg.Client(this.connection());
      try {
        await client.connect();
        await client.end();
        return true;
      } catch (error) {
        await client.end().catch(() => {});
        if (Date.now() > deadline) {
          await this.stop();
          throw error;
        }
        await new Promise((r) => setTimeout(r, 25));
      }
    }
  }

  connection(): pg.ClientConfig {
    return {
      host: "127.0.0.1",
      port: this.port,
      user: SUPERUSER,
      password: this.options.password,
      database: DATABASE,
    };
  }

  async stop(): Promise<void> {
    await this.pool?.end().catch(() => {});
    this.pool = undefined;
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill("SIGINT"); // fast shutdown: roll back open transactions, write a checkpoint, exit
      await this.exited;
    }
    this.child = undefined;
  }
}

export function randomPassword(): string {
  return randomBytes(24).toString("base64url");
}
