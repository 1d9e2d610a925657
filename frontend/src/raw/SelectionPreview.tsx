import { useState } from "react";
import { publicObjectUrl } from "../service";
import { tileNumber, type RawPhoto } from "./model";
import "./SelectionPreview.css";

/** Tiles shown while the preview is collapsed: one row of the six-column grid. */
export const collapsedTileCount = 6;

/** The grid of photos about to be processed, collapsed to one row until the photographer asks for all. */
export function SelectionPreview(props: {
  photos: readonly RawPhoto[];
  description: string;
  expanded: boolean;
  onToggle: () => void;
}) {
  const { photos, expanded } = props;
  const collapsible = photos.length > collapsedTileCount;
  const shown = expanded ? photos : photos.slice(0, collapsedTileCount);
  return (
    <section className="selection-preview card" aria-label="Müşterinin seçtiği fotoğraflar">
      <header className="selection-preview__header">
        <div className="selection-preview__heading">
          <h3 className="selection-preview__title">Seçilen fotoğraflar</h3>
          <p className="selection-preview__meta">
            {photos.length} kare · {props.description}
          </p>
        </div>
        {collapsible ? (
          <button type="button" className="selection-preview__toggle" onClick={props.onToggle}>
            {expanded ? "Daha az göster" : `Tümünü gör (${photos.length})`}
            <span aria-hidden="true">{expanded ? "↑" : "↓"}</span>
          </button>
        ) : null}
      </header>
      <ul className="selection-preview__grid">
        {shown.map((photo, index) => (
          <PreviewTile key={photo.id} photo={photo} index={index} />
        ))}
      </ul>
    </section>
  );
}

function PreviewTile({ photo, index }: { photo: RawPhoto; index: number }) {
  const [failed, setFailed] = useState(false);
  const showImage = photo.previewPath !== null && photo.previewPath !== "" && !failed;
  return (
    <li className="preview-tile" title={photo.filename}>
      <div className="preview-tile__frame">
        {showImage ? (
          <img
            className="preview-tile__image"
            src={publicObjectUrl(photo.previewPath!)}
            alt={photo.filename}
            loading="lazy"
            onError={() => setFailed(true)}
          />
        ) : (
          <span className="preview-tile__number">{tileNumber(index)}</span>
        )}
      </div>
      <strong className="preview-tile__name">{photo.baseFilename}</strong>
    </li>
  );
}
