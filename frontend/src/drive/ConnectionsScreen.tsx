import { ComingSoon } from "../components/ComingSoon";
import { DriveIcon } from "../components/icons";
import { StatusPill, WorkspaceHeader } from "../components/WorkspaceHeader";

export interface ConnectionsScreenProps {
  userId: string;
}

/** The connections screen. Until it is built, the view says so. */
export function ConnectionsScreen(_props: ConnectionsScreenProps) {
  return (
    <>
      <WorkspaceHeader
        kicker="AYARLAR"
        title="Bağlantılar"
        description="Fotoğraf kaynağınızı ve stüdyo hesabınızı yönetin."
        aside={<StatusPill>Yakında</StatusPill>}
      />
      <ComingSoon
        icon={<DriveIcon size={26} />}
        title="Google Drive bağlantısı yakında burada"
        text="Drive hesabınızı bağlayıp albümlerinizi doğrudan Drive klasörlerinden dolduracaksınız."
      />
    </>
  );
}
