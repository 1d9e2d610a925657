// Secrets of one data folder, made on first start and kept in <data>/secrets.json with mode 0600. Nothing here is
// built in: every installation has its own.
import { randomBytes } from "node:crypto";
import * as fs from "node:fs";
import * as path from "node:path";

export interface Secrets {
  /** HS256 key of the access tokens. */
  jwtSecret: string;
  /** The key that clients send in the "apikey" header; 46 characters of letters, digits, "_" and "-". */
  publishableKey: string;
  /** Password of the private cluster's superuser. */
  databasePassword: string;
}

const KEY_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

// Uniform over the 64-letter alphabet: each random byte's low six bits pick one letter.
export function randomKeyText(length: number): string {
  const bytes = randomBytes(length);
  let text = "";
  for (const byte of bytes) text += KEY_ALPHABET[byte & 63];
  return text;
}

export function makePublishableKey(): string {
  const prefix = "sb_publishable_";
  return prefix + randomKeyText(46 - prefix.length);
}

export function isPublishableKeyShape(key: string): boolean {
  return /^[A-Za-z0-9_-]{46}$/.test(key);
}

export function loadOrCreateSecrets(dataDirectory: string): Secrets {
  const file = path.join(dataDirectory, "secrets.json");
  if (fs.existsSync(file)) {
    fs.chmodSync(file, 0o600);
    const stored = JSON.parse(fs.readFileSync(file, "utf8")) as Secrets;
    if (!stored.jwtSecret || !isPublishableKeyShape(stored.publishableKey) || !stored.databasePassword) {
      throw new Error(`${file} is incomplete; remove the data folder to start afresh`);
    }
    return stored;
  }
  const secrets: Secrets = {
    jwtSecret: randomBytes(48).toString("base64url"),
    publishableKey: makePublishableKey(),
    databasePassword: randomBytes(24).toString("base64url"),
  };
  const temporary = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temporary, JSON.stringify(secrets, null, 2) + "\n", { mode: 0o600 });
  fs.renameSync(temporary, file);
  return secrets;
}
