import { ProductMark } from "../components/ProductMark";
import { requiredSettingNames } from "../config";

/** Shown for good when the build lacks the service URL or the publishable key. */
export function ConfigurationScreen() {
  return (
    <main className="gate-screen">
      <ProductMark size="large" />
      <h1 className="gate-screen__title">Supabase bağlantısı gerekli</h1>
      <p className="gate-screen__text">
        {requiredSettingNames.join(" ve ")} değerlerini yapılandırın.
      </p>
    </main>
  );
}

export function LoadingScreen() {
  return (
    <main className="gate-screen" aria-busy="true">
      <ProductMark size="large" />
      <p className="gate-screen__text">Stüdyo hazırlanıyor…</p>
    </main>
  );
}
