import type { ReactNode } from "react";
import {
  AlbumsIcon,
  ChevronRightIcon,
  ConnectionsIcon,
  MoonIcon,
  RawIcon,
  SignOutIcon,
  SunIcon,
} from "../components/icons";
import { ProductMark, productMonogram } from "../components/ProductMark";
import type { Theme } from "./theme";

export type View = "albums" | "raw" | "settings";

const views: readonly { id: View; title: string; subtitle: string; icon: ReactNode }[] = [
  { id: "albums", title: "Albümler", subtitle: "Galeriler ve seçimler", icon: <AlbumsIcon /> },
  { id: "raw", title: "RAW ayırma", subtitle: "Seçimleri dosyala", icon: <RawIcon /> },
  { id: "settings", title: "Bağlantılar", subtitle: "Drive ve hesap", icon: <ConnectionsIcon /> },
];

/** Badge text and display name of the signed-in account. */
export function accountLabels(email: string | null): { badge: string; name: string } {
  if (!email) return { badge: productMonogram, name: "Kavlo Studio" };
  return { badge: email.slice(0, 2).toUpperCase(), name: email.split("@")[0] ?? email };
}

export function Sidebar(props: {
  view: View;
  onView: (view: View) => void;
  theme: Theme;
  onToggleTheme: () => void;
  email: string | null;
  onSignOut: () => void;
}) {
  const dark = props.theme === "dark";
  const account = accountLabels(props.email);
  return (
    <aside className="sidebar">
      <div className="sidebar__brand" role="group" aria-label="Kavlo Studio">
        <ProductMark />
        <div>
          <p className="sidebar__brand-name">Kavlo Studio</p>
          <p className="sidebar__brand-sub">PHOTO WORKSPACE</p>
        </div>
      </div>

      <p className="sidebar__label">ÇALIŞMA ALANI</p>
      <nav className="sidebar__nav" aria-label="Ana menü">
        {views.map((item) => {
          const active = item.id === props.view;
          return (
            <button
              key={item.id}
              type="button"
              className={`nav-item${active ? " nav-item--active" : ""}`}
              aria-current={active ? "page" : undefined}
              onClick={() => props.onView(item.id)}
            >
              <span className="nav-item__icon">{item.icon}</span>
              <span className="nav-item__text">
                <span className="nav-item__title">{item.title}</span>
                <span className="nav-item__subtitle">{item.subtitle}</span>
              </span>
              <span className="nav-item__chevron" aria-hidden="true">
                <ChevronRightIcon size={16} />
              </span>
            </button>
          );
        })}
      </nav>

      <div className="sidebar__foot">
        <div className="sidebar__status">
          <span className="sidebar__status-dot" aria-hidden="true" />
          <div>
            <p className="sidebar__status-title">Sistem hazır</p>
            <p className="sidebar__status-sub">Yerel + bulut bağlı</p>
          </div>
        </div>

        <button
          type="button"
          className="theme-toggle"
          aria-label={dark ? "Açık moda geç" : "Koyu moda geç"}
          onClick={props.onToggleTheme}
        >
          <span className="theme-toggle__icon">{dark ? <SunIcon size={18} /> : <MoonIcon size={18} />}</span>
          <span className="theme-toggle__text">
            <span className="theme-toggle__title">{dark ? "Açık mod" : "Koyu mod"}</span>
            <span className="theme-toggle__subtitle">Görünümü değiştir</span>
          </span>
          <span className="theme-toggle__word">{dark ? "Gün" : "Ay"}</span>
        </button>

        <div className="account">
          <span className="account__badge" aria-hidden="true">
            {account.badge}
          </span>
          <div className="account__text">
            <p className="account__name">{account.name}</p>
            <p className="account__role">Fotoğrafçı</p>
          </div>
        </div>

        <button type="button" className="sign-out" onClick={props.onSignOut}>
          <SignOutIcon size={17} />
          Çıkış yap
        </button>
      </div>
    </aside>
  );
}
