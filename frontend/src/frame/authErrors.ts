// The service's sign-in messages that the photographer sees in Turkish; tested in this order, case-sensitive.
const translations: readonly (readonly [string, string])[] = [
  ["Invalid login credentials", "E-posta veya parola hatalı."],
  ["Email not confirmed", "Önce e-posta adresinizi doğrulayın."],
  ["already registered", "Bu e-posta adresi zaten kayıtlı."],
];

/** The Turkish text for a sign-in or sign-up error; other messages pass through unchanged. */
export function translateAuthError(message: string): string {
  for (const [fragment, shown] of translations) {
    if (message.includes(fragment)) return shown;
  }
  return message;
}
