import { ComingSoon } from "../components/ComingSoon";
import { AlbumsIcon } from "../components/icons";
import { WorkspaceHeader } from "../components/WorkspaceHeader";
import type { AlbumRecord, StudioSession } from "../service";

export interface AlbumDetailProps {
  /** The open album's record; null when the list no longer holds it. */
  album: AlbumRecord | null;
  session: StudioSession;
  onBack: () => void;
  onOpenConnections: () => void;
  onReload: () => Promise<void>;
}

/** The album detail. Until it is built, the view says so. */
export function AlbumDetail({ album }: AlbumDetailProps) {
  return (
    <>
      <WorkspaceHeader kicker="ALBÜM / DRIVE KAYNAĞI" title={album?.title ?? "Albüm"} description="" />
      <ComingSoon
        icon={<AlbumsIcon size={26} />}
        title="Albüm ayrıntısı yakında burada"
        text="Drive kaynağı, müşteri bağlantısı ve seçimler bu görünümde yer alacak."
      />
    </>
  );
}
