import type { ReactNode } from "react";
import { GalleryPickIcon, ScanTextIcon } from "./icons";
import type { InputMode } from "./model";
import "./ModeTabs.css";

/** Where the pick list comes from: the client's web gallery picks or identifiers typed or read from an image. */
export function ModeTabs(props: { mode: InputMode; webPickCount: number; onMode: (mode: InputMode) => void }) {
  const tabs: { mode: InputMode; icon: ReactNode; title: string; subtitle: string; badge: string }[] = [
    {
      mode: "web",
      icon: <GalleryPickIcon />,
      title: "Web galeri seçimi",
      subtitle: "Müşterinin Kavlo galerisinde kaydettiği seçimler",
      badge: String(props.webPickCount),
    },
    {
      mode: "manual",
      icon: <ScanTextIcon />,
      title: "Görselden ID oku",
      subtitle: "Kâğıt, WhatsApp veya ekran görüntüsünden aktar",
      badge: "OKU",
    },
  ];
  return (
    <div className="mode-tabs" role="tablist" aria-label="ID giriş yöntemi">
      {tabs.map((tab) => {
        const active = tab.mode === props.mode;
        return (
          <button
            key={tab.mode}
            type="button"
            role="tab"
            aria-selected={active}
            className={`mode-tab${active ? " mode-tab--active" : ""}`}
            onClick={() => props.onMode(tab.mode)}
          >
            <span className="mode-tab__icon">{tab.icon}</span>
            <span className="mode-tab__text">
              <span className="mode-tab__title">{tab.title}</span>
              <span className="mode-tab__subtitle">{tab.subtitle}</span>
            </span>
            <span className="mode-tab__badge">{tab.badge}</span>
          </button>
        );
      })}
    </div>
  );
}
