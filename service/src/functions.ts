// The function route /functions/v1/extract-photo-ids. Request checks, limits and error codes are the deployed edge
// function's (shared module); the reading is Gemini's when a key is set, else local OCR with Debian's tesseract.
import { execFile } from "node:child_process";
import * as fs from "node:fs";
import type { IncomingMessage } from "node:http";
import * as os from "node:os";
import * as path from "node:path";
import { promisify } from "node:util";
import type pg from "pg";
import {
  DEFAULT_GEMINI_MODEL,
  ErrorCode,
  MAX_REQUEST_BYTES,
  checkExtractionRequest,
  dailyLimitFrom,
  failure,
  isFailure,
  photoIdsInText,
  readWithGemini,
  type Failure,
  type ImageRequest,
} from "../../supabase/functions/_shared/photo_ids.ts";
import type { Auth } from "./auth.ts";
import { bearerToken, discardBody, HttpError, readBody, type Reply } from "./http.ts";

const run = promisify(execFile);

export interface FunctionsOptions {
  geminiApiKey: string | undefined;
  geminiModel: string;
  geminiApiBase: string | undefined;
  dailyLimit: number;
  convertPath: string;
  tesseractPath: string;
}

export const OCR_MODEL = "tesseract-ocr";

function firstExisting(candidates: string[]): string {
  return candidates.find((candidate) => fs.existsSync(candidate)) ?? candidates[candidates.length - 1]!;
}

function refuse(f: Failure): HttpError {
  return new HttpError(f.status, f.body);
}

/** Reads identifiers with tesseract after preparing the image for OCR: grey, normalised, enlarged, thresholded. */
export async function readWithTesseract(image: ImageRequest, convertPath: string, tesseractPath: string): Promise<{ ids: string[]; model: string } | Failure> {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kavlo-ocr-"));
  try {
    const extension = image.mimeType.split("/")[1] ?? "img";
    const input = path.join(folder, `input.${extension}`);
    const prepared = path.join(folder, "prepared.png");
    fs.writeFileSync(input, Buffer.from(image.imageBase64, "base64"));
    try {
      // Small images (screenshots of small text) are enlarged twice: tesseract reads letters best at 20-40 pixels
      // high; photos of paper are large enough already and would only get slower.
      const { stdout: width } = await run(convertPath, [`${input}[0]`, "-format", "%w", "info:"], { timeout: 30_000 });
      const enlarge = Number(width) < 1500 ? "200%" : "100%";
      await run(
        convertPath,
        [`${input}[0]`, "-auto-orient", "-colorspace", "Gray", "-normalize", "-resize", enlarge, "-threshold", "55%", prepared],
        { timeout: 60_000, maxBuffer: 1024 * 1024 },
      );
    } catch {
      return failure(ErrorCode.invalidRequest, "The image could not be decoded");
    }
    let text: string;
    try {
      const result = await run(tesseractPath, [prepared, "stdout", "--psm", "6", "-l", "eng"], {
        timeout: 90_000,
        maxBuffer: 8 * 1024 * 1024,
        env: { ...process.env, OMP_THREAD_LIMIT: "1" },
      });
      text = result.stdout;
    } catch {
      return failure(ErrorCode.readingFailed, "Local OCR failed");
    }
    return { ids: photoIdsInText(text), model: OCR_MODEL };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

export class Functions {
  private readonly options: FunctionsOptions;

  constructor(
    private readonly pool: pg.Pool,
    private readonly auth: Auth,
    options: Partial<FunctionsOptions>,
  ) {
    this.options = {
      geminiApiKey: options.geminiApiKey,
      geminiModel: options.geminiModel || DEFAULT_GEMINI_MODEL,
      geminiApiBase: options.geminiApiBase,
      dailyLimit: options.dailyLimit ?? dailyLimitFrom(undefined),
      convertPath: options.convertPath ?? firstExisting(["/usr/bin/convert", "/usr/local/bin/convert"]),
      tesseractPath: options.tesseractPath ?? firstExisting(["/usr/bin/tesseract", "/usr/local/bin/tesseract"]),
    };
  }

  private configured(): boolean {
    if (this.options.geminiApiKey?.trim()) return true;
    return fs.existsSync(this.options.convertPath) && fs.existsSync(this.options.tesseractPath);
  }

  async handle(request: IncomingMessage, method: string, name: string): Promise<Reply> {
    if (name !== "extract-photo-ids") {
      await discardBody(request);
      return { status: 404, body: { code: "NOT_FOUND", message: "Requested function was not found" } };
    }
    if (method !== "POST") {
      await discardBody(request);
      throw refuse(failure(ErrorCode.methodNotAllowed));
    }
    let userId: string;
    try {
      userId = (await this.auth.currentUser(bearerToken(request))).id;
    } catch {
      await discardBody(request);
      throw refuse(failure(ErrorCode.unauthorized));
    }
    if (!this.configured()) {
      await discardBody(request);
      throw refuse(failure(ErrorCode.serviceNotConfigured));
    }
    const raw = await readBody(request, MAX_REQUEST_BYTES, () => refuse(failure(ErrorCode.imageTooLarge)));
    let body: unknown;
    try {
      body = JSON.parse(raw.toString("utf8"));
    } catch {
      throw refuse(failure(ErrorCode.invalidRequest));
    }
    const image = checkExtractionRequest(body);
    if (isFailure(image)) throw refuse(image);
    if (!(await this.consumeReading(userId))) throw refuse(failure(ErrorCode.dailyLimitReached));

    const apiKey = this.options.geminiApiKey?.trim();
    const result = apiKey
      ? await readWithGemini(image, { apiKey, model: this.options.geminiModel, apiBase: this.options.geminiApiBase })
      : await readWithTesseract(image, this.options.convertPath, this.options.tesseractPath);
    if (isFailure(result)) throw refuse(result);
    return { status: 200, body: result };
  }

  // The same quota function that the deployed function calls, run as the caller.
  private async consumeReading(userId: string): Promise<boolean> {
    const client = await this.pool.connect();
    try {
      await client.query("begin");
      await client.query("set local role authenticated");
      await client.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify({ sub: userId, role: "authenticated" })]);
      const result = await client.query<{ allowed: boolean }>("select public.consume_photo_id_reading($1) as allowed", [this.options.dailyLimit]);
      await client.query("commit");
      return result.rows[0]!.allowed;
    } catch (error) {
      await client.query("rollback").catch(() => {});
      throw error;
    } finally {
      client.release();
    }
  }
}
