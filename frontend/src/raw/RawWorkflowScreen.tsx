import { useEffect, useMemo, useRef, useState } from "react";
import { ErrorBanner, StatusPill, WorkspaceHeader } from "../components/WorkspaceHeader";
import { settings } from "../config";
import { matchPickList } from "../picklist";
import { listAlbumPhotos, listSelectedPhotoIds, type AlbumRecord, type StudioSession } from "../service";
import {
  copyRaws,
  errorText,
  extractPhotoIdsWithGemini,
  isDesktopShell,
  openDialog,
  scanRaws,
  type CopyReport,
  type RawMatchReport,
} from "../shell";
import { ManualIdCard } from "./ManualIdCard";
import { albumOptionLabel, appendIds, eligibleAlbums, fileNameOf, scanName, toRawPhoto } from "./model";
import type { InputMode, RawPhoto } from "./model";
import { ModeTabs } from "./ModeTabs";
import { CopySummary, ScanResult } from "./ScanResult";
import { SelectionPreview } from "./SelectionPreview";
import { FolderButton, StepCard } from "./StepCard";
import "./RawWorkflowScreen.css";

export interface RawWorkflowScreenProps {
  albums: AlbumRecord[];
  session: StudioSession;
}

/** Shown when a folder is to be chosen in a plain browser, where there is no folder picker. */
export const folderOutsideShellMessage = "Klasör seçimi yalnızca Kavlo Studio masaüstü penceresinde çalışır.";
export const imageOutsideShellMessage = "Görselden ID okuma yalnızca masaüstü uygulamasında çalışır.";
export const noIdsInImageMessage = "Görüntüde fotoğraf ID’si bulunamadı.";

const imageFilter = { name: "Kâğıt veya ekran görüntüsü", extensions: ["jpg", "jpeg", "png", "webp", "heic", "heif"] };

/**
 * The RAW delivery workspace: take the client's picks (web gallery or an ID list), scan a RAW folder for them
 * and copy the matched files into a delivery folder. Every piece of state lives here and starts afresh on entry.
 */
export function RawWorkflowScreen({ albums, session }: RawWorkflowScreenProps) {
  const eligible = useMemo(() => eligibleAlbums(albums), [albums]);
  const [albumId, setAlbumId] = useState("");
  const [albumPhotos, setAlbumPhotos] = useState<RawPhoto[]>([]);
  const [webPicks, setWebPicks] = useState<RawPhoto[]>([]);
  const [mode, setMode] = useState<InputMode>("web");
  const [idText, setIdText] = useState("");
  const [reading, setReading] = useState(false);
  const [imageName, setImageName] = useState<string | null>(null);
  const [albumLoading, setAlbumLoading] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [sourceFolder, setSourceFolder] = useState<string | null>(null);
  const [destinationFolder, setDestinationFolder] = useState<string | null>(null);
  const [scanReport, setScanReport] = useState<RawMatchReport | null>(null);
  const [copyReport, setCopyReport] = useState<CopyReport | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // Answers that arrive after their inputs changed are dropped: `inputs` counts changes of album, mode, text
  // and source; `albumChanges` counts album changes alone; `loads` numbers the album loads.
  const inputs = useRef(0);
  const albumChanges = useRef(0);
  const loads = useRef(0);

  const album = eligible.find((candidate) => candidate.id === albumId) ?? null;
  const matchResult = useMemo(() => matchPickList(idText, albumPhotos), [idText, albumPhotos]);
  const photosToProcess = useMemo(() => {
    if (mode === "web") return webPicks;
    const matched = new Set(matchResult.matches.map((match) => match.candidate.id));
    return albumPhotos.filter((photo) => matched.has(photo.id));
  }, [mode, webPicks, matchResult, albumPhotos]);
  const copyAllowed = scanReport !== null && scanReport.matches.length > 0 && destinationFolder !== null && !busy;
  const scanAllowed = sourceFolder !== null && photosToProcess.length > 0 && !busy && !albumLoading;

  // The newest eligible album is chosen on entry and whenever the chosen one stops being eligible.
  useEffect(() => {
    if (album === null) setAlbumId(eligible[0]?.id ?? "");
  }, [album, eligible]);

  useEffect(() => {
    albumChanges.current += 1;
    clearForNewPicks();
    setIdText("");
    setImageName(null);
    void loadAlbum(albumId);
    // Only a change of album starts this; the helpers read nothing that could be stale.
  }, [albumId]);

  function clearReports() {
    inputs.current += 1;
    setScanReport(null);
    setCopyReport(null);
  }

  // A new pick list starts with the preview collapsed.
  function clearForNewPicks() {
    clearReports();
    setExpanded(false);
  }

  async function loadAlbum(id: string) {
    const load = ++loads.current;
    if (id === "") {
      setAlbumPhotos([]);
      setWebPicks([]);
      setAlbumLoading(false);
      return;
    }
    setAlbumLoading(true);
    setError(null);
    const photos = await listAlbumPhotos(id);
    const picks = photos.error === null ? await listSelectedPhotoIds(id) : null;
    if (load !== loads.current) return;
    if (photos.error !== null || picks === null || picks.error !== null) {
      setAlbumPhotos([]);
      setWebPicks([]);
      setError(photos.error ?? picks?.error ?? null);
    } else {
      const rows = photos.data.map(toRawPhoto);
      const picked = new Set(picks.data);
      setAlbumPhotos(rows);
      setWebPicks(rows.filter((photo) => picked.has(photo.id)));
    }
    setAlbumLoading(false);
  }

  function changeMode(next: InputMode) {
    if (next === mode) return;
    setMode(next);
    clearForNewPicks();
  }

  function changeIdText(next: string) {
    if (next === idText) return;
    setIdText(next);
    clearForNewPicks();
  }

  async function chooseFolder(target: "source" | "destination") {
    setError(null);
    if (!isDesktopShell()) {
      setError(folderOutsideShellMessage);
      return;
    }
    try {
      const path = await openDialog({ directory: true, multiple: false });
      if (path === null) return;
      if (target === "source") {
        setSourceFolder(path);
        clearReports();
      } else {
        setDestinationFolder(path);
      }
    } catch (reason) {
      setError(errorText(reason));
    }
  }

  async function readImage() {
    setError(null);
    if (!isDesktopShell()) {
      setError(imageOutsideShellMessage);
      return;
    }
    try {
      const chosen: unknown = await openDialog({ directory: false, multiple: false, filters: [imageFilter] });
      const path = Array.isArray(chosen) ? (chosen[0] as string | undefined) : (chosen as string | null);
      if (path === null || path === undefined) return;
      const albumAtStart = albumChanges.current;
      setReading(true);
      setImageName(fileNameOf(path));
      try {
        const { ids } = await extractPhotoIdsWithGemini({
          imagePath: path,
          supabaseUrl: settings.serviceUrl,
          publishableKey: settings.publishableKey,
          accessToken: session.accessToken,
        });
        // The identifiers belong to the album they were read for; a new album starts with an empty list.
        if (albumAtStart !== albumChanges.current) return;
        if (ids.length === 0) {
          setError(noIdsInImageMessage);
          return;
        }
        setMode("manual");
        setIdText((former) => appendIds(former, ids));
        clearForNewPicks();
      } finally {
        setReading(false);
      }
    } catch (reason) {
      setError(errorText(reason));
    }
  }

  async function scan() {
    if (sourceFolder === null || photosToProcess.length === 0) return;
    const started = inputs.current;
    setBusy(true);
    setError(null);
    setCopyReport(null);
    try {
      const report = await scanRaws({
        selectedBaseFilenames: photosToProcess.map(scanName),
        sourceDirectory: sourceFolder,
      });
      if (started === inputs.current) setScanReport(report);
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  }

  async function copy() {
    if (scanReport === null || destinationFolder === null) return;
    const started = inputs.current;
    setBusy(true);
    setError(null);
    try {
      const report = await copyRaws({ matches: scanReport.matches, destinationDirectory: destinationFolder });
      if (started === inputs.current) setCopyReport(report);
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  }

  // A new error scrolls into view: the banner closes the screen, below the step that failed.
  const banner = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (error !== null) banner.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [error]);

  const toggleExpanded = () => setExpanded((value) => !value);

  return (
    <div className="raw-workflow">
      <WorkspaceHeader
        kicker="MASAÜSTÜ İŞ AKIŞI"
        title="RAW dosyalarını ayır"
        description="Müşteri seçimlerini CR3, NEF, ARW ve RAF dosyalarıyla otomatik eşleştirin."
        aside={<StatusPill>{albumLoading ? "Albüm yükleniyor…" : `${photosToProcess.length} işlenecek ID`}</StatusPill>}
      />

      <section className="raw-source card" aria-label="Seçim kaynağı">
        <div className="raw-source__text">
          <p className="kicker">SEÇİM KAYNAĞI</p>
          <h2 className="raw-source__title">{album?.title ?? "Seçimli albüm bulunamadı"}</h2>
          <p className="raw-source__line">RAW taraması müşterinin Supabase’e kaydedilmiş gerçek seçimlerini kullanır.</p>
        </div>
        <div className="raw-source__controls">
          <select
            className="raw-source__select"
            aria-label="RAW ayrımı için albüm"
            value={albumId}
            disabled={eligible.length === 0 || albumLoading}
            onChange={(event) => setAlbumId(event.target.value)}
          >
            <option value="">Albüm seçin</option>
            {eligible.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {albumOptionLabel(candidate)}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="button button--secondary"
            disabled={albumId === "" || albumLoading}
            onClick={() => void loadAlbum(albumId)}
          >
            {albumLoading ? "Yükleniyor…" : "Seçimleri yenile"}
          </button>
        </div>
      </section>

      <ModeTabs mode={mode} webPickCount={webPicks.length} onMode={changeMode} />

      {mode === "web" ? (
        webPicks.length > 0 ? (
          <SelectionPreview
            photos={webPicks}
            description="RAW taramasına aktarılacak"
            expanded={expanded}
            onToggle={toggleExpanded}
          />
        ) : (
          <p className="raw-empty">Web galerisinden kaydedilmiş seçim bulunamadı.</p>
        )
      ) : (
        <>
          <ManualIdCard
            text={idText}
            onTextChange={changeIdText}
            result={matchResult}
            reading={reading}
            readDisabled={albumId === ""}
            imageName={imageName}
            onReadImage={() => void readImage()}
          />
          {photosToProcess.length > 0 ? (
            <SelectionPreview
              photos={photosToProcess}
              description="görseldeki ID’lerle eşleşti"
              expanded={expanded}
              onToggle={toggleExpanded}
            />
          ) : null}
        </>
      )}

      <div className="raw-figures">
        <Figure label="İşlenecek ID" value={String(photosToProcess.length)} />
        <Figure label="RAW bulunan" value={scanReport ? String(scanReport.matches.length) : "—"} />
        <Figure
          label="Eksik / belirsiz"
          value={scanReport ? String(scanReport.missing.length + scanReport.ambiguous.length) : "—"}
        />
      </div>

      <StepCard
        step="01"
        title="RAW kaynak klasörü"
        text="Seçilen JPG’lerle aynı temel ada sahip RAW dosyalarını bu klasörde ve alt klasörlerinde arayacağız. CR3, ARW, RAF ve diğer yaygın RAW biçimleri desteklenir."
      >
        <FolderButton
          path={sourceFolder}
          placeholder="Kaynak klasör seçin"
          onChoose={() => void chooseFolder("source")}
        />
        <button type="button" className="button" disabled={!scanAllowed} onClick={() => void scan()}>
          {busy ? "Taranıyor…" : "Önce tara ve raporla"}
        </button>
      </StepCard>

      {scanReport !== null ? (
        <>
          <ScanResult report={scanReport} toProcess={photosToProcess.length} />
          <StepCard
            step="02"
            title="Hedef klasör ve kopyalama"
            text="Orijinal RAW dosyaları değiştirilmeyecek. Mevcut ve farklı dosyaların üzerine yazılmayacak."
          >
            <FolderButton
              path={destinationFolder}
              placeholder="Hedef klasör seçin"
              onChoose={() => void chooseFolder("destination")}
            />
            <button type="button" className="button" disabled={!copyAllowed} onClick={() => void copy()}>
              {busy ? "Kopyalanıyor…" : `${scanReport.matches.length} RAW dosyasını kopyala`}
            </button>
          </StepCard>
        </>
      ) : null}

      {copyReport !== null ? <CopySummary report={copyReport} /> : null}

      {error !== null ? (
        <div ref={banner}>
          <ErrorBanner>{error}</ErrorBanner>
        </div>
      ) : null}
    </div>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="raw-figure card">
      <span className="raw-figure__label">{label}</span>
      <strong className="raw-figure__value">{value}</strong>
    </div>
  );
}
