import { ComingSoon } from "../components/ComingSoon";
import { RawIcon } from "../components/icons";
import { StatusPill, WorkspaceHeader } from "../components/WorkspaceHeader";
import type { AlbumRecord, StudioSession } from "../service";

export interface RawWorkflowScreenProps {
  albums: AlbumRecord[];
  session: StudioSession;
}

/** The RAW selection and copy workflow. Until it is built, the view says so. */
export function RawWorkflowScreen(_props: RawWorkflowScreenProps) {
  return (
    <>
      <WorkspaceHeader
        kicker="MASAÜSTÜ İŞ AKIŞI"
        title="RAW dosyalarını ayır"
        description="Müşteri seçimlerini CR3, NEF, ARW ve RAF dosyalarıyla otomatik eşleştirin."
        aside={<StatusPill>Yakında</StatusPill>}
      />
      <ComingSoon
        icon={<RawIcon size={26} />}
        title="RAW ayırma yakında burada"
        text="Müşterinin seçtiği kareleri RAW klasörünüzde bulup doğrulanmış kopyalarla teslim klasörüne aktaracağız."
      />
    </>
  );
}
