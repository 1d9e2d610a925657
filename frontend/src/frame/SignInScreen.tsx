import { useState, type FormEvent } from "react";
import { ProductMark, productMonogram } from "../components/ProductMark";
import { signIn, signUp } from "../service";
import { errorText } from "../shell";
import { translateAuthError } from "./authErrors";

type Mode = "login" | "signup";

export const signUpConfirmationText =
  "Hesap oluşturuldu. Doğrulama e-postasındaki bağlantıyı açın, ardından giriş yapın.";

const texts = {
  login: {
    heading: "Tekrar hoş geldiniz",
    intro: "Albümlerinize ve müşteri seçimlerinize ulaşın.",
    submit: "Giriş yap",
    switchTo: "Henüz hesabınız yok mu? Hesap oluşturun",
    passwordAutocomplete: "current-password",
  },
  signup: {
    heading: "Stüdyo hesabınızı oluşturun",
    intro: "İlk albümünüzü birkaç dakika içinde hazırlayın.",
    submit: "Hesap oluştur",
    switchTo: "Zaten hesabınız var mı? Giriş yapın",
    passwordAutocomplete: "new-password",
  },
} as const;

export function SignInScreen() {
  const [mode, setMode] = useState<Mode>("login");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const text = texts[mode];

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    setBusy(true);
    setError(null);
    setSuccess(null);
    try {
      // Sent as typed: a password may legitimately begin or end with a space.
      const result = mode === "login" ? await signIn(email, password) : await signUp(email, password);
      if (result.error !== null) {
        setError(translateAuthError(result.error));
      } else if (mode === "signup" && result.data === null) {
        setSuccess(signUpConfirmationText);
        setMode("login");
      }
      // A session, when one came, reaches the gate through the auth-state change.
    } catch (reason) {
      setError(translateAuthError(errorText(reason)));
    } finally {
      setBusy(false);
    }
  }

  function switchMode() {
    setMode(mode === "login" ? "signup" : "login");
    setError(null);
    setSuccess(null);
  }

  return (
    <main className="signin">
      <section className="signin__brand">
        <div className="signin__lockup">
          <ProductMark size="large" />
          <div className="signin__wordmark">
            <span className="signin__name">Kavlo</span>
            <span className="signin__sub">STUDIO</span>
          </div>
        </div>

        <div className="signin__pitch">
          <p className="signin__kicker">FOTOĞRAFÇILAR İÇİN AKIŞ</p>
          <h2 className="signin__headline">
            <span>Seçimler gelsin.</span>
            <span>İşiniz hızlansın.</span>
          </h2>
          <p className="signin__paragraph">
            Müşteri galerisi, seçim takibi ve RAW eşleştirme tek bir sakin çalışma alanında.
          </p>
          <ol className="signin__steps" aria-label="Kavlo çalışma akışı">
            <li>
              <strong>01</strong> Galeriyi hazırla
            </li>
            <li>
              <strong>02</strong> Seçimi al
            </li>
            <li>
              <strong>03</strong> RAW’ları ayır
            </li>
          </ol>
        </div>

        <p className="signin__foot">Kavlo Studio · macOS Beta</p>
      </section>

      <section className="signin__panel">
        <form className="signin__form" onSubmit={submit}>
          <span className="signin__monogram" aria-hidden="true">
            {productMonogram}
          </span>
          <p className="signin__form-kicker">STÜDYO HESABI</p>
          <h1 className="signin__heading">{text.heading}</h1>
          <p className="signin__intro">{text.intro}</p>

          <label className="field">
            <span className="field__label">E-posta</span>
            <input
              className="field__input"
              type="email"
              name="email"
              required
              autoComplete="email"
              placeholder="studyo@ornek.com"
              value={email}
              onChange={(event) => setEmail(event.target.value)}
            />
          </label>
          <label className="field">
            <span className="field__label">Parola</span>
            <input
              className="field__input"
              type="password"
              name="password"
              required
              minLength={6}
              autoComplete={text.passwordAutocomplete}
              placeholder="En az 6 karakter"
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
          </label>

          {error !== null ? (
            <div className="signin__message signin__message--error" role="alert">
              {error}
            </div>
          ) : null}
          {success !== null ? (
            <div className="signin__message signin__message--success" role="status">
              {success}
            </div>
          ) : null}

          <button className="signin__submit" type="submit" disabled={busy}>
            {busy ? "Lütfen bekleyin…" : text.submit}
          </button>
          <button className="signin__switch" type="button" onClick={switchMode}>
            {text.switchTo}
          </button>
        </form>
      </section>
    </main>
  );
}
