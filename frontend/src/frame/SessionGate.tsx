import { useEffect, useState } from "react";
import { isConfigured } from "../config";
import { currentSession, onSessionChange, type StudioSession } from "../service";
import { ConfigurationScreen, LoadingScreen } from "./GateScreens";
import { SignInScreen } from "./SignInScreen";
import { StudioFrame } from "./StudioFrame";

/** Decides what fills the page: configuration, loading, sign-in, or the studio frame. */
export function SessionGate({ configured = isConfigured() }: { configured?: boolean }) {
  const [session, setSession] = useState<StudioSession | null>(null);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    if (!configured) return;
    let live = true;
    const accept = (next: StudioSession | null) => {
      if (!live) return;
      setSession(next);
      setLoading(false);
    };
    const unsubscribe = onSessionChange(accept);
    currentSession().then(
      (result) => accept(result.data ?? null),
      () => accept(null),
    );
    return () => {
      live = false;
      unsubscribe();
    };
  }, [configured]);

  if (!configured) return <ConfigurationScreen />;
  if (loading) return <LoadingScreen />;
  // Keyed by user so a renewed token keeps the frame as it is while another sign-in starts afresh.
  if (session) return <StudioFrame key={session.userId} session={session} />;
  return <SignInScreen />;
}
