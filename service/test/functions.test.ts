import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import * as fs from "node:fs";
import * as http from "node:http";
import type { AddressInfo } from "node:net";
import * as path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  MAX_IMAGE_BYTES,
  checkExtractionRequest,
  idsFromGeminiAnswer,
  photoIdsInText,
} from "../../supabase/functions/_shared/photo_ids.ts";
import { authHeaders, request, signUp, startTestService, temporaryFolder, type SignedIn, type TestService } from "./helpers.ts";

const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const CONVERT = fs.existsSync("/usr/bin/convert") ? "/usr/bin/convert" : "convert";

let ocrService: TestService;
let user: SignedIn;

function extract(service: TestService, token: string | undefined, body: unknown) {
  const headers: Record<string, string> = token ? authHeaders(service, token) : { apikey: service.publishableKey };
  headers["content-type"] = "application/json";
  return request(service, "POST", "/functions/v1/extract-photo-ids", { headers, body: typeof body === "string" ? body : JSON.stringify(body) });
}

const TINY_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
).toString("base64");

before(async () => {
  ocrService = await startTestService({ functions: { dailyLimit: 3 } });
  user = await signUp(ocrService, "reader");
});
after(async () => {
  await ocrService?.stop();
});

describe("extract-photo-ids: checks and error codes", () => {
  test("refusals answer their status and code", async () => {
    const cases: { name: string; token: () => string | undefined; body: unknown; status: number; error: string }[] = [
      { name: "no token", token: () => undefined, body: { imageBase64: TINY_PNG, mimeType: "image/png" }, status: 401, error: "unauthorized" },
      { name: "publishable key as token", token: () => ocrService.publishableKey, body: { imageBase64: TINY_PNG, mimeType: "image/png" }, status: 401, error: "unauthorized" },
      { name: "not JSON", token: () => user.accessToken, body: "{", status: 400, error: "invalid_request" },
      { name: "missing mimeType", token: () => user.accessToken, body: { imageBase64: TINY_PNG }, status: 400, error: "invalid_request" },
      { name: "not Base64", token: () => user.accessToken, body: { imageBase64: "a*b=", mimeType: "image/png" }, status: 400, error: "invalid_request" },
      { name: "GIF", token: () => user.accessToken, body: { imageBase64: TINY_PNG, mimeType: "image/gif" }, status: 415, error: "unsupported_image_type" },
      {
        name: "one byte over the limit",
        token: () => user.accessToken,
        body: { imageBase64: Buffer.alloc(MAX_IMAGE_BYTES + 1).toString("base64"), mimeType: "image/jpeg" },
        status: 413,
        error: "image_too_large",
      },
      {
        name: "body far over the limit",
        token: () => user.accessToken,
        body: { imageBase64: "A".repeat(MAX_IMAGE_BYTES * 2), mimeType: "image/jpeg" },
        status: 413,
        error: "image_too_large",
      },
    ];
    for (const c of cases) {
      const answer = await extract(ocrService, c.token(), c.body).catch((error: Error) => {
        throw new Error(`${c.name}: ${error.message} ${String(error.cause)}`);
      });
      assert.equal(answer.status, c.status, c.name);
      assert.equal((answer.json() as { error: string }).error, c.error, c.name);
    }
  });

  test("one real OCR reading of a rendered list, then the daily limit", async () => {
    const folder = temporaryFolder("kavlo-ocr-test-");
    try {
      const image = path.join(folder, "list.png");
      execFileSync(CONVERT, ["-background", "white", "-fill", "black", "-font", FONT, "-pointsize", "32", "label:Seçtiklerim: IMG_0847, DSC01234\nve 0912 lütfen", image]);
      const imageBase64 = fs.readFileSync(image).toString("base64");
      const answer = await extract(ocrService, user.accessToken, { imageBase64, mimeType: "image/png" });
      assert.equal(answer.status, 200, answer.text);
      assert.deepEqual(answer.json(), { ids: ["IMG_0847", "DSC01234", "0912"], model: "tesseract-ocr" });
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
    // Two more readings reach the limit of 3 for today; the fourth is refused. Refused requests did not count.
    for (let i = 0; i < 2; i++) assert.equal((await extract(ocrService, user.accessToken, { imageBase64: TINY_PNG, mimeType: "image/png" })).status, 200);
    const refused = await extract(ocrService, user.accessToken, { imageBase64: TINY_PNG, mimeType: "image/png" });
    assert.equal(refused.status, 429);
    assert.equal((refused.json() as { error: string }).error, "daily_limit_reached");
    // Another photographer has a quota of their own.
    const other = await signUp(ocrService, "other-reader");
    assert.equal((await extract(ocrService, other.accessToken, { imageBase64: TINY_PNG, mimeType: "image/png" })).status, 200);
  });

  test("an image that is not decodable is an invalid request", async () => {
    const fresh = await signUp(ocrService, "broken-image");
    const answer = await extract(ocrService, fresh.accessToken, { imageBase64: Buffer.from("not an image").toString("base64"), mimeType: "image/jpeg" });
    assert.equal(answer.status, 400);
    assert.equal((answer.json() as { error: string }).error, "invalid_request");
  });
});

/** A stand-in for the Gemini API on 127.0.0.1 that records what it receives. */
async function fakeGemini(answerText: string): Promise<{ base: string; received: { url: string; key: string | undefined; body: unknown }[]; setStatus(status: number): void; close(): void }> {
  const received: { url: string; key: string | undefined; body: unknown }[] = [];
  let status = 200;
  const server = http.createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      received.push({ url: req.url ?? "", key: req.headers["x-goog-api-key"] as string | undefined, body: JSON.parse(Buffer.concat(chunks).toString()) });
      res.writeHead(status, { "content-type": "application/json" });
      res.end(JSON.stringify({ candidates: [{ content: { parts: [{ text: answerText }] } }] }));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", () => resolve()));
  return {
    base: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    received,
    setStatus: (next) => (status = next),
    close: () => server.close(),
  };
}

describe("the deployable edge function, run on a Deno stand-in against the local service", () => {
  test("it checks the user with the auth service, counts readings and asks Gemini", async () => {
    const gemini = await fakeGemini('{"ids": ["IMG_0001"]}');
    const env: Record<string, string> = {
      SUPABASE_URL: ocrService.url,
      SUPABASE_ANON_KEY: ocrService.publishableKey,
      GEMINI_API_KEY: "edge-key",
      GEMINI_MODEL: "gemini-edge",
      GEMINI_API_BASE: gemini.base,
      PHOTO_ID_DAILY_LIMIT: "1",
    };
    let handler: ((request: Request) => Promise<Response>) | undefined;
    (globalThis as Record<string, unknown>).Deno = {
      env: { get: (name: string) => env[name] },
      serve: (h: (request: Request) => Promise<Response>) => (handler = h),
    };
    const reader = await signUp(ocrService, "edge-reader");
    const call = async (token: string | undefined, body: unknown) => {
      const headers: Record<string, string> = { "content-type": "application/json", apikey: ocrService.publishableKey };
      if (token) headers.authorization = `Bearer ${token}`;
      const response = await handler!(new Request("http://edge/extract-photo-ids", { method: "POST", headers, body: JSON.stringify(body) }));
      return { status: response.status, body: await response.json() };
    };
    const image = { imageBase64: TINY_PNG, mimeType: "image/png" };
    try {
      await import("../../supabase/functions/extract-photo-ids/index.ts");
      assert.deepEqual((await call(undefined, image)).status, 401);
      assert.deepEqual((await call(ocrService.publishableKey, image)).status, 401);
      env.GEMINI_API_KEY = " ";
      assert.deepEqual(await call(reader.accessToken, image), { status: 503, body: { error: "service_not_configured", message: "Image reading is not configured on this service" } });
      env.GEMINI_API_KEY = "edge-key";
      assert.equal((await call(reader.accessToken, { imageBase64: Buffer.alloc(MAX_IMAGE_BYTES + 3).toString("base64"), mimeType: "image/png" })).status, 413);
      assert.deepEqual(await call(reader.accessToken, image), { status: 200, body: { ids: ["IMG_0001"], model: "gemini-edge" } });
      assert.equal(gemini.received[0]!.key, "edge-key");
      assert.deepEqual((await call(reader.accessToken, image)).body.error, "daily_limit_reached");
      assert.equal(gemini.received.length, 1);
    } finally {
      gemini.close();
      delete (globalThis as Record<string, unknown>).Deno;
    }
  });
});

describe("extract-photo-ids: Gemini and configuration", () => {
  test("with a key the image goes to Gemini, the key in a header; the answer carries the model", async () => {
    const gemini = await fakeGemini('{"ids": ["IMG_0847", " DSC01234 ", "IMG_0847", ""]}');
    const { base, received } = gemini;
    const service = await startTestService({ functions: { geminiApiKey: "test-gemini-key", geminiModel: "gemini-test", geminiApiBase: base } });
    try {
      const reader = await signUp(service, "gemini-reader");
      const answer = await extract(service, reader.accessToken, { imageBase64: TINY_PNG, mimeType: "image/png" });
      assert.equal(answer.status, 200, answer.text);
      assert.deepEqual(answer.json(), { ids: ["IMG_0847", "DSC01234"], model: "gemini-test" });
      assert.equal(received.length, 1);
      assert.equal(received[0]!.url, "/v1beta/models/gemini-test:generateContent");
      assert.equal(received[0]!.key, "test-gemini-key");
      const parts = (received[0]!.body as { contents: { parts: Record<string, unknown>[] }[] }).contents[0]!.parts;
      assert.deepEqual(parts[1], { inline_data: { mime_type: "image/png", data: TINY_PNG } });

      gemini.setStatus(500);
      const failed = await extract(service, reader.accessToken, { imageBase64: TINY_PNG, mimeType: "image/png" });
      assert.equal(failed.status, 502);
      assert.equal((failed.json() as { error: string }).error, "reading_failed");
    } finally {
      await service.stop();
      gemini.close();
    }
  });

  test("without a key and without local OCR the function is not configured", async () => {
    const service = await startTestService({ functions: { convertPath: "/nonexistent/convert", tesseractPath: "/nonexistent/tesseract" } });
    try {
      const reader = await signUp(service, "unconfigured");
      const answer = await extract(service, reader.accessToken, { imageBase64: TINY_PNG, mimeType: "image/png" });
      assert.equal(answer.status, 503);
      assert.equal((answer.json() as { error: string }).error, "service_not_configured");
    } finally {
      await service.stop();
    }
  });
});

describe("the shared reading rules", () => {
  test("identifiers in OCR text", () => {
    const table: [string, string[]][] = [
      ["IMG_0847, DSC01234\n0912", ["IMG_0847", "DSC01234", "0912"]],
      ["IMG 0847 ve IMG _ 0848; _MG_ 5521", ["IMG_0847", "IMG_0848", "_MG_5521"]],
      ["IMG_0847.jpg IMG_0847.CR3 (0850)", ["IMG_0847", "0850"]],
      ["Tarih 12.05.2025 saat 14:30, toplam 12 foto", []],
      ["ab12 x_1 DSC-00012 A7301234", ["DSC-00012", "A7301234"]],
    ];
    for (const [text, ids] of table) assert.deepEqual(photoIdsInText(text), ids, text);
  });

  test("request checks", () => {
    const table: [unknown, number | "ok"][] = [
      [{ imageBase64: "AAAA", mimeType: "image/jpeg" }, "ok"],
      [{ imageBase64: "AAAA", mimeType: "image/heif" }, "ok"],
      [{ imageBase64: "AAAA", mimeType: "image/JPEG" }, 415],
      [{ imageBase64: "AAA", mimeType: "image/jpeg" }, 400],
      [{ imageBase64: "", mimeType: "image/jpeg" }, 400],
      [[], 400],
      [null, 400],
      [{ imageBase64: Buffer.alloc(MAX_IMAGE_BYTES).toString("base64"), mimeType: "image/png" }, "ok"],
      [{ imageBase64: Buffer.alloc(MAX_IMAGE_BYTES + 1).toString("base64"), mimeType: "image/png" }, 413],
    ];
    for (const [body, expected] of table) {
      const result = checkExtractionRequest(body);
      assert.equal("status" in result ? result.status : "ok", expected, JSON.stringify(body).slice(0, 80));
    }
  });

  test("Gemini answers without a list are unreadable", () => {
    const table: [unknown, string[] | undefined][] = [
      [{ candidates: [{ content: { parts: [{ text: '{"ids":["A1234"]}' }] } }] }, ["A1234"]],
      [{ candidates: [{ content: { parts: [{ text: '{"ids":[]}' }] } }] }, []],
      [{ candidates: [{ content: { parts: [{ text: "IMG_0847" }] } }] }, undefined],
      [{ candidates: [] }, undefined],
      [{}, undefined],
    ];
    for (const [answer, ids] of table) assert.deepEqual(idsFromGeminiAnswer(answer), ids, JSON.stringify(answer));
  });
});
