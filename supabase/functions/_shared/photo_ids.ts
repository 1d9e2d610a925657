// Request checks, limits, error codes and the Gemini reading of the extract-photo-ids function. Plain TypeScript on
// web-standard APIs only (fetch, JSON), so that the deployed edge function and the local studio service share it.

/** Largest accepted image, in decoded bytes: the desktop app refuses larger files before sending them. */
export const MAX_IMAGE_BYTES = 15 * 1024 * 1024;

/** Largest accepted request body: the Base64 text of the largest image plus room for the JSON around it. */
export const MAX_REQUEST_BYTES = Math.ceil(MAX_IMAGE_BYTES / 3) * 4 + 4096;

/** Readings per signed-in user and UTC day, unless the deployment sets another number. */
export const DEFAULT_DAILY_LIMIT = 50;

export const DEFAULT_GEMINI_MODEL = "gemini-2.5-flash";
export const GEMINI_API_BASE = "https://generativelanguage.googleapis.com";

export const ACCEPTED_MIME_TYPES: readonly string[] = ["image/jpeg", "image/png", "image/webp", "image/heic", "image/heif"];

/** Error codes of the function's answers, {"error": code}. The desktop app recognises the first three. */
export const ErrorCode = {
  imageTooLarge: "image_too_large",
  dailyLimitReached: "daily_limit_reached",
  serviceNotConfigured: "service_not_configured",
  unauthorized: "unauthorized",
  invalidRequest: "invalid_request",
  unsupportedImageType: "unsupported_image_type",
  methodNotAllowed: "method_not_allowed",
  readingFailed: "reading_failed",
} as const;
export type ErrorCodeName = (typeof ErrorCode)[keyof typeof ErrorCode];

export const ERROR_STATUS: Record<ErrorCodeName, number> = {
  image_too_large: 413,
  daily_limit_reached: 429,
  service_not_configured: 503,
  unauthorized: 401,
  invalid_request: 400,
  unsupported_image_type: 415,
  method_not_allowed: 405,
  reading_failed: 502,
};

export interface Failure {
  status: number;
  body: { error: ErrorCodeName; message: string };
}

const MESSAGES: Record<ErrorCodeName, string> = {
  image_too_large: `The image is larger than ${MAX_IMAGE_BYTES} bytes`,
  daily_limit_reached: "The daily limit of image readings is reached",
  service_not_configured: "Image reading is not configured on this service",
  unauthorized: "A signed-in user is required",
  invalid_request: "The body must be a JSON object with \"imageBase64\" and \"mimeType\" strings",
  unsupported_image_type: `mimeType must be one of ${ACCEPTED_MIME_TYPES.join(", ")}`,
  method_not_allowed: "Use POST",
  reading_failed: "The image could not be read",
};

export function failure(code: ErrorCodeName, message = MESSAGES[code]): Failure {
  return { status: ERROR_STATUS[code], body: { error: code, message } };
}

export interface ImageRequest {
  imageBase64: string;
  mimeType: string;
  byteLength: number;
}

/** Number of bytes a standard Base64 text decodes to, or undefined when it is not Base64 with correct padding. */
export function base64ByteLength(text: string): number | undefined {
  if (text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return undefined;
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  return (text.length / 4) * 3 - padding;
}

/** Checks a request body (already parsed from JSON) and answers the image, or the failure to answer. */
export function checkExtractionRequest(body: unknown): ImageRequest | Failure {
  if (typeof body !== "object" || body === null || Array.isArray(body)) return failure(ErrorCode.invalidRequest);
  const { imageBase64, mimeType } = body as Record<string, unknown>;
  if (typeof imageBase64 !== "string" || typeof mimeType !== "string" || imageBase64.length === 0) {
    return failure(ErrorCode.invalidRequest);
  }
  if (!ACCEPTED_MIME_TYPES.includes(mimeType)) return failure(ErrorCode.unsupportedImageType);
  // The size is judged from the text's length first, so an oversized image is refused without decoding it.
  if (Math.floor(imageBase64.length / 4) * 3 - 2 > MAX_IMAGE_BYTES) return failure(ErrorCode.imageTooLarge);
  const byteLength = base64ByteLength(imageBase64);
  if (byteLength === undefined) return failure(ErrorCode.invalidRequest, "imageBase64 is not valid standard Base64");
  if (byteLength > MAX_IMAGE_BYTES) return failure(ErrorCode.imageTooLarge);
  if (byteLength === 0) return failure(ErrorCode.invalidRequest);
  return { imageBase64, mimeType, byteLength };
}

export function isFailure(value: unknown): value is Failure {
  return typeof value === "object" && value !== null && "status" in value && "body" in value;
}

/** The daily limit from a setting's text: a whole number of at least 1, else the default. */
export function dailyLimitFrom(setting: string | undefined): number {
  const value = Number(setting);
  return Number.isInteger(value) && value >= 1 ? value : DEFAULT_DAILY_LIMIT;
}

/**
 * Whether a token looks like a photo identifier: camera and export names such as IMG_0847, DSC01234, _MG_5521,
 * A7301234 or a bare frame number such as 0847. Letters, digits, "_" and "-", with at least three digits, 3 to 40
 * characters long. Dates, times and prices written with separators (12.05.2025, 14:30) never match.
 */
export function looksLikePhotoId(token: string): boolean {
  if (token.length < 3 || token.length > 40) return false;
  if (!/^[A-Za-z0-9_-]+$/.test(token)) return false;
  const digits = token.replace(/[^0-9]/g, "").length;
  return digits >= 3;
}

/**
 * The photo identifiers in a text, in reading order, each once. Tokens are split on white space, commas,
 * semicolons and similar marks; a trailing file extension (".jpg", ".CR3") is dropped.
 */
export function photoIdsInText(text: string): string[] {
  const found: string[] = [];
  const seen = new Set<string>();
  // OCR often reads the underscore of IMG_0847 as a space or a lone "_": join an upper-case camera prefix to the
  // number that follows it.
  const joined = text.replace(
    /(^|[^A-Za-z0-9_])(_?[A-Z]{1,5})(_?)(?:[ \t]+_?[ \t]*|[ \t]*_[ \t]+)(?=[0-9]{3})/gm,
    (_match, lead: string, letters: string) => `${lead}${letters}_`,
  );
  for (const raw of joined.split(/[\s,;|()[\]{}"'<>]+/)) {
    let token = raw.replace(/^[.:#*+]+|[.:!?*+]+$/g, "");
    token = token.replace(/\.[A-Za-z][A-Za-z0-9]{1,4}$/, "");
    if (!looksLikePhotoId(token) || seen.has(token)) continue;
    seen.add(token);
    found.push(token);
  }
  return found;
}

const PROMPT = [
  "This image is a client's list of chosen photos: a photo of a paper note or a screenshot of a chat.",
  "List every photo identifier written in it (file names or frame numbers such as IMG_0847, DSC01234, 0847),",
  "in reading order, exactly as written, without file extensions. Ignore dates, times, prices and other text.",
  'Answer only JSON: {"ids": ["..."]}.',
].join(" ");

export function geminiRequestBody(image: ImageRequest): unknown {
  return {
    contents: [{ role: "user", parts: [{ text: PROMPT }, { inline_data: { mime_type: image.mimeType, data: image.imageBase64 } }] }],
    generationConfig: {
      temperature: 0,
      responseMimeType: "application/json",
      responseSchema: { type: "OBJECT", properties: { ids: { type: "ARRAY", items: { type: "STRING" } } }, required: ["ids"] },
    },
  };
}

/** The identifiers of a generateContent answer; undefined when the answer has no readable list. */
export function idsFromGeminiAnswer(answer: unknown): string[] | undefined {
  const text = (answer as { candidates?: { content?: { parts?: { text?: unknown }[] } }[] })?.candidates?.[0]?.content?.parts
    ?.map((part) => (typeof part.text === "string" ? part.text : ""))
    .join("");
  if (!text) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return undefined;
  }
  const ids = (parsed as { ids?: unknown })?.ids;
  if (!Array.isArray(ids)) return undefined;
  const result: string[] = [];
  const seen = new Set<string>();
  for (const id of ids) {
    if (typeof id !== "string") continue;
    const trimmed = id.trim();
    if (trimmed === "" || seen.has(trimmed)) continue;
    seen.add(trimmed);
    result.push(trimmed);
  }
  return result;
}

export interface GeminiSettings {
  apiKey: string;
  model: string;
  /** Base address of the Gemini API; tests point it at a local stand-in. */
  apiBase?: string;
  fetch?: typeof fetch;
}

/** Asks Gemini for the identifiers in the image. The key travels in a header, never in the address. */
export async function readWithGemini(image: ImageRequest, settings: GeminiSettings): Promise<{ ids: string[]; model: string } | Failure> {
  const base = (settings.apiBase ?? GEMINI_API_BASE).replace(/\/+$/, "");
  const address = `${base}/v1beta/models/${encodeURIComponent(settings.model)}:generateContent`;
  let response: Response;
  try {
    response = await (settings.fetch ?? fetch)(address, {
      method: "POST",
      headers: { "content-type": "application/json", "x-goog-api-key": settings.apiKey },
      body: JSON.stringify(geminiRequestBody(image)),
      signal: AbortSignal.timeout(90_000),
    });
  } catch {
    return failure(ErrorCode.readingFailed, "The reading model could not be reached");
  }
  if (response.status === 429) return failure(ErrorCode.dailyLimitReached, "The reading model's quota is exhausted");
  if (!response.ok) return failure(ErrorCode.readingFailed, `The reading model answered status ${response.status}`);
  let answer: unknown;
  try {
    answer = await response.json();
  } catch {
    return failure(ErrorCode.readingFailed, "The reading model gave an unreadable answer");
  }
  const ids = idsFromGeminiAnswer(answer);
  if (!ids) return failure(ErrorCode.readingFailed, "The reading model gave no list of identifiers");
  return { ids, model: settings.model };
}

export const CORS_HEADERS: Record<string, string> = {
  "access-control-allow-origin": "*",
  "access-control-allow-headers": "authorization, x-client-info, apikey, content-type",
  "access-control-allow-methods": "POST, OPTIONS",
};
