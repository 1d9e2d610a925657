import type { ReactNode } from "react";
import { FolderIcon } from "./icons";
import "./StepCard.css";

/** A numbered step of the delivery: heading, explanation, the folder it works on and its action. */
export function StepCard(props: { step: string; title: string; text: string; children: ReactNode }) {
  return (
    <section className="step-card card" aria-label={props.title}>
      <span className="step-card__number" aria-hidden="true">
        {props.step}
      </span>
      <div className="step-card__body">
        <h2 className="step-card__title">{props.title}</h2>
        <p className="step-card__text">{props.text}</p>
        <div className="step-card__actions">{props.children}</div>
      </div>
    </section>
  );
}

/** The wide button that shows the chosen folder, cut with an ellipsis, or what to choose. */
export function FolderButton(props: { path: string | null; placeholder: string; onChoose: () => void }) {
  return (
    <button type="button" className="folder-button" title={props.path ?? undefined} onClick={props.onChoose}>
      <span className="folder-button__icon">
        <FolderIcon size={18} />
      </span>
      <span className={`folder-button__path${props.path === null ? " folder-button__path--empty" : ""}`}>
        {props.path ?? props.placeholder}
      </span>
      <span className="folder-button__choose">Seç</span>
    </button>
  );
}
