import { useCallback, useEffect, useState } from "react";
import { listAlbums, type AlbumRecord } from "../service";

export interface AlbumsState {
  albums: AlbumRecord[];
  loading: boolean;
  error: string | null;
  reload: () => Promise<void>;
}

/** The album records the views share: loaded when the frame is shown and again on request. */
export function useAlbums(): AlbumsState {
  const [albums, setAlbums] = useState<AlbumRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const reload = useCallback(async () => {
    setLoading(true);
    setError(null);
    const result = await listAlbums();
    // On an error the previous records stay, so the list does not blank out under the banner.
    if (result.error !== null) setError(result.error);
    else setAlbums(result.data);
    setLoading(false);
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  return { albums, loading, error, reload };
}
