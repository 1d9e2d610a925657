import { translateAuthError } from "./authErrors";

describe("translateAuthError", () => {
  it.each([
    ["Invalid login credentials", "E-posta veya parola hatalı."],
    ["Email not confirmed", "Önce e-posta adresinizi doğrulayın."],
    ["User already registered", "Bu e-posta adresi zaten kayıtlı."],
    ["AuthApiError: Invalid login credentials (400)", "E-posta veya parola hatalı."],
    // Tested in order: the first fragment found decides.
    ["Email not confirmed; already registered", "Önce e-posta adresinizi doğrulayın."],
    ["already registered, Invalid login credentials", "E-posta veya parola hatalı."],
    // Case-sensitive: anything else passes through unchanged.
    ["invalid login credentials", "invalid login credentials"],
    ["User Already Registered", "User Already Registered"],
    ["Password should be at least 6 characters.", "Password should be at least 6 characters."],
    ["", ""],
  ])("%j is shown as %j", (message, shown) => {
    expect(translateAuthError(message)).toBe(shown);
  });
});
