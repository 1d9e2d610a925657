// Build-time settings. Vite replaces these references with the values given when the page is built;
// the shipped page reads no setting at run time.
export const settings = {
  serviceUrl: import.meta.env.VITE_SUPABASE_URL ?? "",
  publishableKey: import.meta.env.VITE_SUPABASE_PUBLISHABLE_KEY ?? "",
  googleClientId: import.meta.env.VITE_GOOGLE_CLIENT_ID ?? "",
  googleClientSecret: import.meta.env.VITE_GOOGLE_CLIENT_SECRET ?? "",
  galleryBaseUrl: import.meta.env.VITE_GALLERY_BASE_URL ?? "",
} as const;

/** The names under which the build defines the two settings the page cannot start without. */
export const requiredSettingNames = ["VITE_SUPABASE_URL", "VITE_SUPABASE_PUBLISHABLE_KEY"] as const;

export function isConfigured(s: { serviceUrl: string; publishableKey: string } = settings): boolean {
  return s.serviceUrl !== "" && s.publishableKey !== "";
}
