// Turns a client's free-text pick list (typed, pasted, or read out of an image) into photo identifiers and
// matches them against an album's photos. Pure functions: no React, no service, no bridge.

/** File endings dropped before comparing, so "IMG_0847.JPG" and "IMG_0847.CR3" give the same key. */
const knownExtensions = new Set([
  "jpg", "jpeg", "png", "webp", "heic", "heif", "arw", "cr2", "cr3", "crw",
  "dng", "nef", "orf", "raf", "raw", "rw2", "rwl", "sr2", "srf", "x3f",
]);

export interface PickPhoto {
  id: string;
  filename: string;
  baseFilename: string;
  previewPath: string | null;
}

export interface PickMatch<P extends PickPhoto = PickPhoto> {
  input: string;
  candidate: P;
}

export interface PickAmbiguity<P extends PickPhoto = PickPhoto> {
  input: string;
  candidates: P[];
}

export interface PickListResult<P extends PickPhoto = PickPhoto> {
  inputs: string[];
  matches: PickMatch<P>[];
  missing: string[];
  ambiguous: PickAmbiguity<P>[];
}

/** A token or a file name as a comparable key: one known extension off, ASCII letters and digits only, upper case. */
export function normalizeId(text: string): string {
  let value = text.trim();
  const dot = value.lastIndexOf(".");
  if (dot >= 0 && knownExtensions.has(value.slice(dot + 1).toLowerCase())) value = value.slice(0, dot);
  return value.replace(/[^A-Za-z0-9]/g, "").toUpperCase();
}

// A run of letters, digits, "_" and "-", optionally followed by one dot and a run of letters and digits.
const tokenPattern = /[A-Za-z0-9_-]+(?:\.[A-Za-z0-9]+)?/g;

/** Free text to unique identifiers in order of first appearance; each has 3+ characters and a digit. */
export function parseIdList(text: string): string[] {
  const seen = new Set<string>();
  for (const [token] of text.matchAll(tokenPattern)) {
    const id = normalizeId(token);
    if (id.length >= 3 && /[0-9]/.test(id)) seen.add(id);
  }
  return [...seen];
}

/**
 * Matches the identifiers in `text` against `photos`: an exact key wins; otherwise keys ending with the
 * identifier. Several candidates are reported as ambiguous and never guessed; a photo is matched at most once.
 */
export function matchPickList<P extends PickPhoto>(text: string, photos: readonly P[]): PickListResult<P> {
  const inputs = parseIdList(text);
  const keyed = photos.map((photo) => ({
    photo,
    key: normalizeId(photo.baseFilename !== "" ? photo.baseFilename : photo.filename),
  }));
  const result: PickListResult<P> = { inputs, matches: [], missing: [], ambiguous: [] };
  const matched = new Set<P>();

  for (const input of inputs) {
    let pool = keyed.filter(({ key }) => key === input);
    if (pool.length === 0) pool = keyed.filter(({ key }) => key.endsWith(input));

    if (pool.length === 0) {
      result.missing.push(input);
    } else if (pool.length > 1) {
      result.ambiguous.push({ input, candidates: pool.map(({ photo }) => photo) });
    } else {
      const photo = pool[0]!.photo;
      if (!matched.has(photo)) {
        matched.add(photo);
        result.matches.push({ input, candidate: photo });
      }
    }
  }
  return result;
}
