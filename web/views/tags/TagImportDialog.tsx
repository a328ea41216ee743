import { useDialog } from "../../shared/ui/useDialog";
import { PanelHead } from "./PanelHead";
import { TAG_TEMPLATE_GROUPS } from "./tagTemplates";

interface Props {
  selection: readonly number[];
  importing: boolean;
  onToggle: (position: number) => void;
  onImport: () => void;
  onClose: () => void;
}

export function TagImportDialog({ selection, importing, onToggle, onImport, onClose }: Props) {
  const disabled = importing || selection.length === 0;
  const dialog = useDialog(onClose);
  return (
    <>
      {/* The backdrop is a sibling of the dialog, so a press inside that ends outside closes nothing. */}
      <div
        className="fixed inset-0 z-50 bg-[var(--overlay)] backdrop-blur-[4px]"
        onClick={onClose}
        data-testid="tag-import-layer"
      />
      <div className="fixed inset-0 z-50 flex items-center justify-center pointer-events-none">
        <div
          ref={dialog.ref}
          tabIndex={-1}
          onKeyDown={dialog.onKeyDown}
          role="dialog"
          aria-label="导入标签模板"
          className="pointer-events-auto flex w-[480px] max-h-[80vh] flex-col overflow-hidden rounded-[16px] border border-[var(--border-default)] bg-[var(--bg-panel)] shadow-[var(--shadow-lg)] animate-slideUp"
        >
          <PanelHead title="📦 导入标签模板" padding="18px 24px" onClose={onClose} />
          <p className="mt-[10px] px-[24px] text-[12px] text-[var(--text-muted)]">
            勾选需要的标签组，点击导入后追加到当前标签库（不会覆盖已有标签）
          </p>
          <div className="max-h-[360px] overflow-y-auto px-[24px] py-[12px]">
            {TAG_TEMPLATE_GROUPS.map((g, i) => (
              <label
                key={g.catName}
                className="mb-[2px] flex cursor-pointer items-center gap-[10px] rounded-[8px] px-[12px] py-[8px] hover:bg-[var(--bg-card-hover)]"
              >
                <input
                  type="checkbox"
                  className="h-[16px] w-[16px] shrink-0 accent-[var(--accent)]"
                  checked={selection.includes(i)}
                  onChange={() => onToggle(i)}
                />
                <span className="flex-1 text-[13px] font-semibold text-[var(--text-primary)]">{g.catName}</span>
                <span className="text-[11px] text-[var(--text-muted)]">{g.tags.length} 个标签</span>
              </label>
            ))}
          </div>
          <div
            className="modal-ft"
            style={{ gap: 10, padding: "14px 24px", borderTop: "1px solid var(--border-subtle)", margin: 0 }}
          >
            <button type="button" className="btn-secondary" style={{ fontSize: 12 }} onClick={onClose}>
              取消
            </button>
            <button
              type="button"
              className="btn-primary"
              style={{
                fontSize: 12,
                opacity: disabled ? 0.4 : undefined,
                cursor: disabled ? "not-allowed" : undefined,
              }}
              disabled={disabled}
              onClick={onImport}
            >
              {importing ? "导入中..." : `导入 ${selection.length} 组标签`}
            </button>
          </div>
        </div>
      </div>
    </>
  );
}
