import type { ReactNode } from "react";

/** The header every view opens with: kicker, title, one line, and an action or status pill at the right. */
export function WorkspaceHeader(props: { kicker: string; title: string; description: string; aside?: ReactNode }) {
  return (
    <header className="workspace-header">
      <div className="workspace-header__text">
        <p className="kicker">{props.kicker}</p>
        <h1 className="workspace-header__title">{props.title}</h1>
        {props.description ? <p className="workspace-header__description">{props.description}</p> : null}
      </div>
      {props.aside ? <div className="workspace-header__aside">{props.aside}</div> : null}
    </header>
  );
}

export function StatusPill({ children, tone = "neutral" }: { children: ReactNode; tone?: "neutral" | "success" }) {
  return <span className={`pill pill--${tone}`}>{children}</span>;
}

/** The one error banner of a screen; shows the text unchanged. */
export function ErrorBanner({ children }: { children: ReactNode }) {
  return (
    <div className="error-banner" role="alert">
      {children}
    </div>
  );
}
