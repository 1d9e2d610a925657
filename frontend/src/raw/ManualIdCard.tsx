import type { PickListResult } from "../picklist";
import { ScanTextIcon } from "./icons";
import type { RawPhoto } from "./model";
import "./ManualIdCard.css";

const placeholder = ["Örnek:", "847", "094", "7E8A0101"].join("\n");
const imageHint = "Kâğıt fotoğrafı, WhatsApp ekran görüntüsü veya tarama · JPG, PNG, WEBP, HEIC, HEIF";

/** Manual mode: the typed or read identifiers, the image reader, and how the identifiers matched the album. */
export function ManualIdCard(props: {
  text: string;
  onTextChange: (text: string) => void;
  result: PickListResult<RawPhoto>;
  reading: boolean;
  readDisabled: boolean;
  imageName: string | null;
  onReadImage: () => void;
}) {
  const { result } = props;
  return (
    <section className="manual-card card">
      <div className="manual-card__heading">
        <span className="manual-card__icon">
          <ScanTextIcon size={22} />
        </span>
        <div>
          <p className="kicker">GÖRSELDEN ID OKUMA</p>
          <h3 className="manual-card__title">Kâğıdı veya ekran görüntüsünü okutun</h3>
        </div>
      </div>
      <p className="manual-card__explanation">
        Kavlo görüntüdeki fotoğraf ID’lerini çıkarır. <code>847</code> gibi en az üç karakterlik son parçalar
        albümdeki tam dosya adlarıyla eşleştirilir; birden fazla sonuç varsa Kavlo tahmin etmez.
      </p>
      <textarea
        className="manual-card__text"
        aria-label="Müşterinin yazdığı fotoğraf ID’leri"
        placeholder={placeholder}
        value={props.text}
        onChange={(event) => props.onTextChange(event.target.value)}
        rows={6}
        spellCheck={false}
      />
      <div className="manual-card__read-row">
        <button
          type="button"
          className="button manual-card__read"
          disabled={props.reading || props.readDisabled}
          onClick={props.onReadImage}
        >
          <ScanTextIcon size={18} />
          <span>{props.reading ? "Görsel okunuyor…" : "Görsel seç ve ID’leri oku"}</span>
          <span aria-hidden="true">→</span>
        </button>
        <span
          className={`manual-card__image${props.imageName !== null ? " manual-card__image--file" : ""}`}
          title={props.imageName ?? undefined}
        >
          {props.imageName ?? imageHint}
        </span>
      </div>

      {result.inputs.length > 0 ? (
        <div className="manual-card__outcome">
          <div className="manual-card__counters">
            <Counter value={result.matches.length} label="Eşleşen" tone="match" />
            <Counter value={result.missing.length} label="Bulunamayan" tone="missing" />
            <Counter value={result.ambiguous.length} label="Belirsiz" tone="ambiguous" />
          </div>
          {result.ambiguous.length > 0 ? (
            <ul className="manual-card__ambiguous">
              {result.ambiguous.map((entry) => (
                <li key={entry.input}>
                  <strong>{entry.input}</strong> → {entry.candidates.map((photo) => photo.baseFilename).join(", ")}
                </li>
              ))}
            </ul>
          ) : null}
          {result.missing.length > 0 ? (
            <p className="manual-card__missing">Bulunamayan: {result.missing.join(", ")}</p>
          ) : null}
        </div>
      ) : null}
    </section>
  );
}

function Counter({ value, label, tone }: { value: number; label: string; tone: string }) {
  return (
    <div className={`manual-card__counter manual-card__counter--${tone}`}>
      <strong className="manual-card__count">{value}</strong>
      <span className="manual-card__count-label">{label}</span>
    </div>
  );
}
