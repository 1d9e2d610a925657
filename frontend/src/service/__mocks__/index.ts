// The one stand-in for the service module in component tests: `vi.mock("../service")` picks it up.
// Every call is a vi.fn with a harmless default; tests steer them and emit auth changes through the helpers.
import { vi } from "vitest";
import type { ServiceResult, StudioSession } from "../types";

export type * from "../types";
export { photoInsertBatchSize, publicObjectUrl } from "../index";

type Listener = (session: StudioSession | null) => void;
const listeners = new Set<Listener>();

function empty<T>(data: T): ServiceResult<T> {
  return { data, error: null };
}

export const currentSession = vi.fn();
export const onSessionChange = vi.fn();
export const signIn = vi.fn();
export const signUp = vi.fn();
export const signOut = vi.fn();
export const listAlbums = vi.fn();
export const insertAlbum = vi.fn();
export const updateAlbum = vi.fn();
export const countAlbumPhotos = vi.fn();
export const listAlbumPhotos = vi.fn();
export const listPhotosByIds = vi.fn();
export const listPhotosForCache = vi.fn();
export const deleteAlbumPhotos = vi.fn();
export const insertPhotos = vi.fn();
export const listSelectedPhotoIds = vi.fn();
export const upsertGoogleConnection = vi.fn();
export const applyPhotoCacheResults = vi.fn();

/** Delivers an auth-state change to every subscriber, as the client library would. */
export function emitSessionChange(session: StudioSession | null): void {
  for (const listener of [...listeners]) listener(session);
}

export function subscriberCount(): number {
  return listeners.size;
}

/** Puts every function back to its default: no stored session, empty answers, sign-out emits no session. */
export function resetServiceMock(): void {
  listeners.clear();
  vi.clearAllMocks();
  currentSession.mockImplementation(async () => empty(null));
  onSessionChange.mockImplementation((listener: Listener) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  });
  signIn.mockImplementation(async () => empty(null));
  signUp.mockImplementation(async () => empty(null));
  signOut.mockImplementation(async () => emitSessionChange(null));
  listAlbums.mockImplementation(async () => empty([]));
  for (const call of [insertAlbum, updateAlbum, deleteAlbumPhotos, insertPhotos, upsertGoogleConnection,
    applyPhotoCacheResults]) {
    call.mockImplementation(async () => empty(null));
  }
  countAlbumPhotos.mockImplementation(async () => empty(0));
  for (const call of [listAlbumPhotos, listPhotosByIds, listPhotosForCache, listSelectedPhotoIds]) {
    call.mockImplementation(async () => empty([]));
  }
}

resetServiceMock();
