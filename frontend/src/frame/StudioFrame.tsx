import { useEffect, useState } from "react";
import { AlbumDetail } from "../albums/AlbumDetail";
import { AlbumForm } from "../albums/AlbumForm";
import { AlbumList } from "../albums/AlbumList";
import { ConnectionsScreen } from "../drive/ConnectionsScreen";
import { RawWorkflowScreen } from "../raw/RawWorkflowScreen";
import { signOut, type StudioSession } from "../service";
import { Sidebar, type View } from "./Sidebar";
import { initialTheme, storeTheme, type Theme } from "./theme";
import { useAlbums } from "./useAlbums";

/** What a signed-in photographer sees: the sidebar and the current view's workspace. */
export function StudioFrame({ session }: { session: StudioSession }) {
  const [view, setView] = useState<View>("albums");
  const [theme, setTheme] = useState<Theme>(initialTheme);
  const [openAlbumId, setOpenAlbumId] = useState<string | null>(null);
  const [albumFormOpen, setAlbumFormOpen] = useState(false);
  const albums = useAlbums();

  // Written on show as well, so from the first sign-in on the stored choice decides.
  useEffect(() => storeTheme(theme), [theme]);

  function openConnections() {
    setOpenAlbumId(null);
    setView("settings");
  }

  let workspace;
  if (view === "albums" && openAlbumId !== null) {
    workspace = (
      <AlbumDetail
        album={albums.albums.find((album) => album.id === openAlbumId) ?? null}
        session={session}
        onBack={() => setOpenAlbumId(null)}
        onOpenConnections={openConnections}
        onReload={albums.reload}
      />
    );
  } else if (view === "albums") {
    workspace = (
      <AlbumList
        albums={albums.albums}
        loading={albums.loading}
        error={albums.error}
        onCreate={() => setAlbumFormOpen(true)}
        onOpen={setOpenAlbumId}
      />
    );
  } else if (view === "raw") {
    workspace = <RawWorkflowScreen albums={albums.albums} session={session} />;
  } else {
    workspace = <ConnectionsScreen userId={session.userId} />;
  }

  return (
    <div className="studio" data-theme={theme}>
      <Sidebar
        view={view}
        onView={setView}
        theme={theme}
        onToggleTheme={() => setTheme(theme === "light" ? "dark" : "light")}
        email={session.email}
        onSignOut={() => void signOut().catch(() => undefined)}
      />
      <main className="workspace">
        <div className="workspace__inner">{workspace}</div>
      </main>
      {albumFormOpen ? (
        <AlbumForm
          userId={session.userId}
          onClose={() => setAlbumFormOpen(false)}
          onCreated={() => {
            setAlbumFormOpen(false);
            void albums.reload();
          }}
        />
      ) : null}
    </div>
  );
}
