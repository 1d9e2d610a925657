import type { StudioSession } from "../service/types";

export function sessionFor(email: string | null, accessToken = "token-1"): StudioSession {
  return { accessToken, userId: `user-${email ?? "anonymous"}`, email };
}
