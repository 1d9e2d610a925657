// Line icons of the RAW workflow, drawn on the studio's 24-unit grid with the current text colour.
import { Icon } from "../components/icons";

export function GalleryPickIcon({ size }: { size?: number }) {
  return (
    <Icon size={size}>
      <rect x="3.5" y="4.5" width="17" height="15" rx="2.5" />
      <path d="m8 12.2 2.6 2.6L16 9.4" />
    </Icon>
  );
}

export function ScanTextIcon({ size }: { size?: number }) {
  return (
    <Icon size={size}>
      <path d="M4 8V6a2 2 0 0 1 2-2h2M16 4h2a2 2 0 0 1 2 2v2M20 16v2a2 2 0 0 1-2 2h-2M8 20H6a2 2 0 0 1-2-2v-2" />
      <path d="M8 9.5h8M8 12h8M8 14.5h5" />
    </Icon>
  );
}

export function ImageIcon({ size }: { size?: number }) {
  return (
    <Icon size={size}>
      <rect x="3.5" y="4.5" width="17" height="15" rx="2.5" />
      <circle cx="9" cy="10" r="1.6" />
      <path d="m4 17 4.5-4.5 3.5 3.5 2.5-2.5L20 19" />
    </Icon>
  );
}

export function FolderIcon({ size }: { size?: number }) {
  return (
    <Icon size={size}>
      <path d="M3.5 7.5a2 2 0 0 1 2-2h4l2 2.2h7a2 2 0 0 1 2 2v7.8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2Z" />
    </Icon>
  );
}

export function CheckCircleIcon({ size }: { size?: number }) {
  return (
    <Icon size={size}>
      <circle cx="12" cy="12" r="8.5" />
      <path d="m8.3 12.3 2.5 2.5 5-5.2" />
    </Icon>
  );
}
