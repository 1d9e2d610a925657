import type { CopyReport, RawMatchReport } from "../shell";
import { CheckCircleIcon } from "./icons";
import "./ScanResult.css";

type Tone = "success" | "warning" | "danger";

/** The scan report as a copy plan: found, missing and ambiguous picks side by side. */
export function ScanResult({ report, toProcess }: { report: RawMatchReport; toProcess: number }) {
  const groups: { title: string; tone: Tone; items: string[] }[] = [
    { title: "Bulunan", tone: "success", items: report.matches.map((match) => match.baseFilename) },
    { title: "Bulunamayan", tone: "warning", items: report.missing },
    {
      title: "Belirsiz eşleşme",
      tone: "danger",
      items: report.ambiguous.map((entry) => `${entry.baseFilename} (${entry.candidates.length})`),
    },
  ];
  return (
    <section className="scan-result card" aria-label="Tarama sonucu">
      <header className="scan-result__header">
        <div>
          <p className="kicker">TARAMA SONUCU</p>
          <h2 className="scan-result__title">Kopyalama planı hazır</h2>
        </div>
        <p className="scan-result__ratio">
          {report.matches.length} / {toProcess}
        </p>
      </header>
      <div className="scan-result__groups">
        {groups.map((group) => (
          <section key={group.title} className={`result-group result-group--${group.tone}`} aria-label={group.title}>
            <header className="result-group__header">
              <span className="result-group__dot" aria-hidden="true" />
              <h3 className="result-group__title">{group.title}</h3>
              <span className="result-group__count">{group.items.length}</span>
            </header>
            {group.items.length > 0 ? (
              <ul className="result-group__items">
                {group.items.map((item) => (
                  <li key={item} title={item}>
                    {item}
                  </li>
                ))}
              </ul>
            ) : (
              <p className="result-group__empty">Dosya yok</p>
            )}
          </section>
        ))}
      </div>
    </section>
  );
}

/** The outcome of a copy as four counts; paths and reasons stay in the report. */
export function CopySummary({ report }: { report: CopyReport }) {
  return (
    <section className="copy-summary" aria-label="Kopyalama özeti">
      <span className="copy-summary__icon">
        <CheckCircleIcon size={20} />
      </span>
      <strong className="copy-summary__title">Kopyalama tamamlandı</strong>
      <span className="copy-summary__counts">
        {report.copied.length} kopyalandı · {report.alreadyPresent.length} zaten vardı · {report.collisions.length}{" "}
        çakışma · {report.failed.length} hata
      </span>
    </section>
  );
}
