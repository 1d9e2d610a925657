// Edge function extract-photo-ids: reads the photo identifiers written in an image (a photo of a paper list, a chat
// screenshot) with a Gemini model. Requires a signed-in user; counts each user's readings per UTC day.
//
// Settings (supabase secrets): GEMINI_API_KEY (required; without it every reading answers 503
// "service_not_configured"), GEMINI_MODEL (default gemini-2.5-flash), PHOTO_ID_DAILY_LIMIT (default 50),
// GEMINI_API_BASE (optional: another address of the Gemini API, such as a proxy).
// SUPABASE_URL and SUPABASE_ANON_KEY are provided by the platform.
import {
  CORS_HEADERS,
  DEFAULT_GEMINI_MODEL,
  ErrorCode,
  MAX_REQUEST_BYTES,
  checkExtractionRequest,
  dailyLimitFrom,
  failure,
  isFailure,
  readWithGemini,
  type Failure,
} from "../_shared/photo_ids.ts";

function answer(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { ...CORS_HEADERS, "content-type": "application/json; charset=utf-8" },
  });
}

function refuse(f: Failure): Response {
  return answer(f.status, f.body);
}

// The caller's user, checked by the auth service itself (the token may be well signed but signed out).
async function signedInUser(serviceUrl: string, anonKey: string, authorization: string): Promise<boolean> {
  const response = await fetch(`${serviceUrl}/auth/v1/user`, {
    headers: { apikey: anonKey, authorization },
  });
  await response.body?.cancel();
  return response.ok;
}

// Counts one reading for the caller; false when the caller has reached today's limit.
async function consumeReading(serviceUrl: string, anonKey: string, authorization: string, limit: number): Promise<boolean> {
  const response = await fetch(`${serviceUrl}/rest/v1/rpc/consume_photo_id_reading`, {
    method: "POST",
    headers: { apikey: anonKey, authorization, "content-type": "application/json" },
    body: JSON.stringify({ p_daily_limit: limit }),
  });
  if (!response.ok) throw new Error(`quota check failed with status ${response.status}`);
  return (await response.json()) === true;
}

Deno.serve(async (request: Request): Promise<Response> => {
  if (request.method === "OPTIONS") return new Response(null, { status: 204, headers: CORS_HEADERS });
  if (request.method !== "POST") return refuse(failure(ErrorCode.methodNotAllowed));

  const serviceUrl = (Deno.env.get("SUPABASE_URL") ?? "").replace(/\/+$/, "");
  const anonKey = Deno.env.get("SUPABASE_ANON_KEY") || request.headers.get("apikey") || "";
  const authorization = request.headers.get("authorization") ?? "";
  if (!/^Bearer\s+\S+/i.test(authorization) || !(await signedInUser(serviceUrl, anonKey, authorization))) {
    return refuse(failure(ErrorCode.unauthorized));
  }

  const apiKey = Deno.env.get("GEMINI_API_KEY") ?? "";
  if (apiKey.trim() === "") return refuse(failure(ErrorCode.serviceNotConfigured));

  const declared = Number(request.headers.get("content-length"));
  if (Number.isFinite(declared) && declared > MAX_REQUEST_BYTES) return refuse(failure(ErrorCode.imageTooLarge));
  const text = await request.text();
  if (text.length > MAX_REQUEST_BYTES) return refuse(failure(ErrorCode.imageTooLarge));
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    return refuse(failure(ErrorCode.invalidRequest));
  }
  const image = checkExtractionRequest(body);
  if (isFailure(image)) return refuse(image);

  const limit = dailyLimitFrom(Deno.env.get("PHOTO_ID_DAILY_LIMIT"));
  try {
    if (!(await consumeReading(serviceUrl, anonKey, authorization, limit))) return refuse(failure(ErrorCode.dailyLimitReached));
  } catch {
    return refuse(failure(ErrorCode.readingFailed, "The reading quota could not be checked"));
  }

  const result = await readWithGemini(image, {
    apiKey,
    model: Deno.env.get("GEMINI_MODEL")?.trim() || DEFAULT_GEMINI_MODEL,
    apiBase: Deno.env.get("GEMINI_API_BASE")?.trim() || undefined,
  });
  if (isFailure(result)) return refuse(result);
  return answer(200, result);
});
