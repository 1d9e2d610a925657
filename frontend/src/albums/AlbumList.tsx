import { ComingSoon } from "../components/ComingSoon";
import { AlbumsIcon } from "../components/icons";
import { ErrorBanner, StatusPill, WorkspaceHeader } from "../components/WorkspaceHeader";
import type { AlbumRecord } from "../service";

export interface AlbumListProps {
  albums: AlbumRecord[];
  loading: boolean;
  error: string | null;
  /** Opens the album form. */
  onCreate: () => void;
  /** Shows the detail of the album with this id. */
  onOpen: (albumId: string) => void;
}

/** The album list. Until it is built, the view says so and still reports a failed album load. */
export function AlbumList({ albums, loading, error }: AlbumListProps) {
  return (
    <>
      <WorkspaceHeader
        kicker="ÇALIŞMA ALANI"
        title="Albümler"
        description="Müşteri galerilerini ve gelen seçimleri tek yerden takip edin."
        aside={<StatusPill>{loading ? "Yükleniyor…" : `${albums.length} albüm`}</StatusPill>}
      />
      {error !== null ? <ErrorBanner>{error}</ErrorBanner> : null}
      <ComingSoon
        icon={<AlbumsIcon size={26} />}
        title="Albüm listesi yakında burada"
        text="Albüm oluşturma, müşteri bağlantısı ve gelen seçimler bu görünümde toplanacak."
      />
    </>
  );
}
