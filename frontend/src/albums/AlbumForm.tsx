export interface AlbumFormProps {
  userId: string;
  onClose: () => void;
  /** The album was saved: the frame closes the form and reloads the albums. */
  onCreated: () => void;
}

/** The album form. Nothing opens it until the album list is built. */
export function AlbumForm(_props: AlbumFormProps) {
  return null;
}
