// kavlo-service: starts the local studio service and prints its address and publishable key when it is ready.
import * as os from "node:os";
import * as path from "node:path";
import { initialiseDataFolder, startService } from "./service.ts";

const USAGE = `Usage: kavlo-service [--data DIR] [--port N] [--init-only] [--confirm-email] [--quiet]

  --data DIR        data folder (default: $XDG_DATA_HOME/kavlo-studio/service or ~/.local/share/kavlo-studio/service)
  --port N          port on 127.0.0.1 (default 54321; 0 picks a free one)
  --init-only       create the data folder if needed, print url= and publishable_key=, and exit
  --confirm-email   sign-ups must confirm their e-mail address (links are written to DIR/outbox)
  --cors-origin O   also allow browser calls from origin O (repeatable; KAVLO_CORS_ORIGINS adds a comma list)
  --quiet           no request log on standard error

Settings from the environment: GEMINI_API_KEY (read images with Gemini instead of local OCR), GEMINI_MODEL,
GEMINI_API_BASE, PHOTO_ID_DAILY_LIMIT (readings per user and day, default 50).`;

function fail(message: string): never {
  process.stderr.write(`kavlo-service: ${message}\n`);
  process.exit(2);
}

function defaultDataDirectory(): string {
  const base = process.env.XDG_DATA_HOME?.trim() || path.join(os.homedir(), ".local", "share");
  return path.join(base, "kavlo-studio", "service");
}

interface Arguments {
  data: string;
  port: number;
  initOnly: boolean;
  confirmEmail: boolean;
  quiet: boolean;
  corsOrigins: string[];
}

function parseArguments(argv: string[]): Arguments {
  const args: Arguments = {
    data: defaultDataDirectory(),
    port: 54321,
    initOnly: false,
    confirmEmail: false,
    quiet: false,
    corsOrigins: (process.env.KAVLO_CORS_ORIGINS ?? "").split(",").filter((origin) => origin.trim() !== ""),
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]!;
    const value = (): string => {
      const next = argv[++i];
      if (next === undefined) fail(`${arg} needs a value`);
      return next;
    };
    if (arg === "--data") args.data = path.resolve(value());
    else if (arg === "--port") {
      const text = value();
      const port = Number(text);
      if (!/^[0-9]+$/.test(text) || port > 65535) fail(`--port needs a number from 0 to 65535, not ${JSON.stringify(text)}`);
      args.port = port;
    } else if (arg === "--init-only") args.initOnly = true;
    else if (arg === "--confirm-email") args.confirmEmail = true;
    else if (arg === "--quiet") args.quiet = true;
    else if (arg === "--cors-origin") args.corsOrigins.push(value());
    else if (arg === "--help" || arg === "-h") {
      process.stdout.write(USAGE + "\n");
      process.exit(0);
    } else fail(`unknown argument ${JSON.stringify(arg)}\n${USAGE}`);
  }
  return args;
}

async function main(): Promise<void> {
  const args = parseArguments(process.argv.slice(2));
  if (args.initOnly) {
    const { secrets } = initialiseDataFolder(args.data);
    process.stdout.write(`url=http://127.0.0.1:${args.port}\npublishable_key=${secrets.publishableKey}\n`);
    return;
  }
  const service = await startService({
    dataDirectory: args.data,
    port: args.port,
    confirmEmail: args.confirmEmail,
    corsOrigins: args.corsOrigins,
    log: args.quiet ? undefined : (line) => process.stderr.write(`${new Date().toISOString()} ${line}\n`),
    functions: {
      geminiApiKey: process.env.GEMINI_API_KEY,
      geminiModel: process.env.GEMINI_MODEL,
      geminiApiBase: process.env.GEMINI_API_BASE,
      dailyLimit: process.env.PHOTO_ID_DAILY_LIMIT ? Number(process.env.PHOTO_ID_DAILY_LIMIT) : undefined,
    },
  });
  process.stdout.write(`url=${service.url}\npublishable_key=${service.publishableKey}\n`);
  let stopping = false;
  const stop = (): void => {
    if (stopping) return;
    stopping = true;
    service.close().then(
      () => process.exit(0),
      (error: unknown) => {
        process.stderr.write(`kavlo-service: ${(error as Error).message}\n`);
        process.exit(1);
      },
    );
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((error: unknown) => fail((error as Error).message ?? String(error)));
