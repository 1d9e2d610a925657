import type { ReactNode } from "react";

/** The honest stand-in for a view that is not built yet. */
export function ComingSoon(props: { icon: ReactNode; title: string; text: string }) {
  return (
    <section className="card coming-soon">
      <span className="coming-soon__icon">{props.icon}</span>
      <div>
        <p className="kicker">YAKINDA</p>
        <h2 className="coming-soon__title">{props.title}</h2>
        <p className="coming-soon__text">{props.text}</p>
      </div>
    </section>
  );
}
