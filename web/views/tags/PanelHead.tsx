import type { ReactNode } from "react";
import { CloseIcon } from "../../shared/ui/icons";

// The title row of the tag panels, with × at its end and any other buttons before it.
export function PanelHead({
  title,
  padding,
  onClose,
  children,
}: {
  title: string;
  padding: string;
  onClose: () => void;
  children?: ReactNode;
}) {
  const close = (
    <button type="button" className="modal-close" aria-label="关闭" onClick={onClose}>
      <CloseIcon />
    </button>
  );
  return (
    <div className="modal-hd" style={{ padding, borderBottom: "1px solid var(--border-subtle)", margin: 0 }}>
      <span className="text-[15px]">{title}</span>
      {children ? (
        <div className="flex items-center gap-[8px]">
          {children}
          {close}
        </div>
      ) : (
        close
      )}
    </div>
  );
}
