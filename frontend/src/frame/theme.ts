export type Theme = "light" | "dark";

export const themeStorageKey = "kavlo:studio-theme";

/** The stored theme when it is exactly "light" or "dark"; otherwise the system's colour-scheme preference. */
export function initialTheme(): Theme {
  const stored = readStored();
  if (stored === "light" || stored === "dark") return stored;
  try {
    return window.matchMedia?.("(prefers-color-scheme: dark)").matches ? "dark" : "light";
  } catch {
    return "light";
  }
}

export function storeTheme(theme: Theme): void {
  try {
    window.localStorage.setItem(themeStorageKey, theme);
  } catch {
    // Storage can be unavailable (private mode, quota); the theme still applies for this visit.
  }
}

function readStored(): string | null {
  try {
    return window.localStorage.getItem(themeStorageKey);
  } catch {
    return null;
  }
}
