import { useEffect, useMemo, useRef, useState } from "react";
import { useAppStore } from "../../store/appStore";
import { placeTags } from "../../store/tagPlacement";
import type { Tag } from "../../store/types";
import { confirmAction } from "../../shared/ui/ConfirmDialog";
import { useDialog } from "../../shared/ui/useDialog";
import { NameField, type NameFieldHandle } from "../../shared/ui/NameField";
import { isComposing } from "../../shared/lib/shortcuts";
import { TAG_PALETTE } from "../../shared/lib/tagPalette";
import { useNewTag } from "../../shared/ui/useNewTag";
import { PanelHead } from "./PanelHead";
import { TagImportDialog } from "./TagImportDialog";
import { DEFAULT_TEMPLATE_SELECTION, importTagGroups, toggleSelection } from "./tagTemplates";

export function TagManager() {
  const tags = useAppStore((s) => s.tags);
  const tagCategories = useAppStore((s) => s.tagCategories);
  const updateTag = useAppStore((s) => s.updateTag);
  const deleteTag = useAppStore((s) => s.deleteTag);

  const categories = useMemo(() => [...tagCategories].sort((a, b) => a.order - b.order), [tagCategories]);

  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const draft = useNewTag(categories);
  const [renaming, setRenaming] = useState<string | null>(null);
  // Each rename gets a field of its own, one reopened on the same row included.
  const [renameRound, setRenameRound] = useState(0);
  const renameField = useRef<NameFieldHandle>(null);

  // The tag just added, named under the form and scrolled into sight at the list's end.
  const [added, setAdded] = useState<{ name: string; category: string } | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (added && listRef.current) listRef.current.scrollTop = listRef.current.scrollHeight;
  }, [added]);

  const [importOpen, setImportOpen] = useState(false);
  const [selection, setSelection] = useState<number[]>([...DEFAULT_TEMPLATE_SELECTION]);
  const [importing, setImporting] = useState(false);
  const panel = useDialog(() => setOpen(false), open);

  const create = async () => {
    const tag = await draft.add();
    if (!tag) return;
    // A list filtered to another category would hide it.
    if (filter !== "" && filter !== tag.categoryId) setFilter(tag.categoryId);
    setAdded({ name: tag.name, category: categories.find((c) => c.id === tag.categoryId)?.name ?? "" });
  };

  // A rename under way is saved first; one that storage refused stays in its
  // field. The row reopens with its name as just saved.
  const startRename = async (id: string) => {
    const open = renameField.current;
    if (open && !(await open.save())) return;
    setRenaming(id);
    setRenameRound((n) => n + 1);
  };

  const remove = (t: Tag) => {
    void confirmAction(`删除「${t.name}」？`, { danger: true }).then((ok) => ok && deleteTag(t.id));
  };

  const importTagTemplates = async () => {
    setImporting(true);
    const s = useAppStore.getState();
    const stored = await importTagGroups(selection, s, {
      addTagCategory: (name) => useAppStore.getState().addTagCategory(name),
      addTag: (name, color, categoryId) => useAppStore.getState().addTag(name, color, categoryId),
    });
    setImporting(false);
    // A refused write keeps the dialog open; the store shows why.
    if (stored) setImportOpen(false);
  };

  const placed = placeTags(tags, categories);
  const listed = filter === "" ? tags : placed.filter((t) => t.categoryId === filter);
  const countIn = (categoryId: string) => placed.filter((t) => t.categoryId === categoryId).length;

  return (
    <>
      <button
        type="button"
        title="管理标签"
        onClick={() => setOpen((o) => !o)}
        className="fixed bottom-[24px] right-[24px] z-40 flex h-[48px] w-[48px] items-center justify-center rounded-[12px] text-[11px] font-bold tracking-[0.12em] text-[var(--tag-fab-text)] transition-transform duration-200 hover:scale-110"
        style={{
          background: "linear-gradient(135deg, var(--tag-fab-from), var(--tag-fab-to))",
          boxShadow: "0 0 16px var(--accent-glow), 0 4px 20px rgba(0,0,0,0.2)",
          border: "1px solid rgba(255,255,255,0.15)",
        }}
      >
        TAG
      </button>

      {open && (
        <>
          <div className="fixed inset-0 z-30" onClick={() => setOpen(false)} data-testid="tag-manager-backdrop" />
          <div
            ref={panel.ref}
            tabIndex={-1}
            onKeyDown={panel.onKeyDown}
            role="dialog"
            aria-label="标签管理"
            className="fixed bottom-[80px] right-[24px] z-30 w-[380px] overflow-hidden rounded-[16px] border border-[var(--border-default)] bg-[var(--bg-panel)] shadow-[var(--shadow-lg)] animate-slideUp"
          >
            <PanelHead title="标签管理" padding="16px 20px" onClose={() => setOpen(false)}>
              <button
                type="button"
                className="btn-secondary"
                style={{ fontSize: 11, padding: "5px 10px" }}
                onClick={() => setImportOpen(true)}
              >
                📦 导入模板
              </button>
            </PanelHead>

            <div className="border-b border-[var(--border-subtle)] px-[20px] py-[12px]">
              <div className="fg" style={{ marginBottom: 10 }}>
                <label htmlFor="tm-new-name">新建标签</label>
                <div className="flex gap-[8px]">
                  <input
                    id="tm-new-name"
                    data-autofocus=""
                    className="f-input flex-1"
                    placeholder="输入标签名称..."
                    value={draft.name}
                    onChange={(e) => {
                      draft.setName(e.target.value);
                      setAdded(null);
                    }}
                    onKeyDown={(e) => {
                      // An input method's Enter picks its candidate.
                      if (e.key === "Enter" && !isComposing(e.nativeEvent)) void create();
                    }}
                  />
                  <button
                    type="button"
                    className="btn-primary shrink-0"
                    style={{ padding: "9px 16px" }}
                    onClick={() => void create()}
                  >
                    添加
                  </button>
                </div>
                {added && (
                  <div role="status" className="mt-[6px] text-[11px] text-[var(--success)]">
                    已添加「{added.name}」到「{added.category}」
                  </div>
                )}
              </div>
              <div className="mb-[10px] flex flex-wrap gap-[6px]" role="radiogroup" aria-label="标签颜色">
                {TAG_PALETTE.map((c) => {
                  const chosen = c === draft.color;
                  return (
                    <button
                      key={c}
                      type="button"
                      role="radio"
                      aria-checked={chosen}
                      aria-label={c}
                      onClick={() => draft.setColor(c)}
                      className="h-[24px] w-[24px] rounded-[6px] transition-all duration-200"
                      style={{
                        background: c,
                        opacity: chosen ? 1 : 0.4,
                        transform: chosen ? "scale(1.15)" : "none",
                        boxShadow: chosen ? `0 0 8px ${c}60` : "none",
                        border: chosen ? "2px solid rgba(255,255,255,0.6)" : "2px solid transparent",
                      }}
                    />
                  );
                })}
              </div>
              <select
                className="f-select"
                aria-label="标签分类"
                style={{ fontSize: 12, padding: "5px 10px" }}
                value={draft.categoryId}
                onChange={(e) => draft.setCategory(e.target.value)}
              >
                {categories.length === 0 && <option value="">暂无分类</option>}
                {categories.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.name}
                  </option>
                ))}
              </select>
            </div>

            <div className="border-b border-[var(--border-subtle)] px-[20px] pt-[12px] pb-[8px]">
              <div className="fg" style={{ marginBottom: 0 }}>
                <label>筛选分类</label>
                <div className="chips">
                  <button type="button" className={filter === "" ? "chip sel" : "chip"} onClick={() => setFilter("")}>
                    全部
                  </button>
                  {categories.map((c) => (
                    <button
                      key={c.id}
                      type="button"
                      className={filter === c.id ? "chip sel" : "chip"}
                      onClick={() => setFilter(c.id)}
                    >
                      {c.name} <span className="text-[10px] opacity-60">{countIn(c.id)}</span>
                    </button>
                  ))}
                </div>
              </div>
            </div>

            <div ref={listRef} className="max-h-[240px] overflow-y-auto" data-testid="tag-manager-list">
              {listed.length === 0 ? (
                <div className="py-[32px] text-center text-[12px] text-[var(--text-muted)]">暂无标签</div>
              ) : (
                listed.map((t) => (
                  <div
                    key={t.id}
                    data-testid="tag-row"
                    className="group flex items-center gap-[12px] border-b border-[var(--border-subtle)] px-[20px] py-[10px] hover:bg-[var(--bg-card-hover)]"
                  >
                    <span
                      className="h-[12px] w-[12px] shrink-0 rounded-[6px]"
                      style={{ background: t.color, boxShadow: `0 0 6px ${t.color}40` }}
                    />
                    {renaming === t.id ? (
                      <NameField
                        key={renameRound}
                        ref={renameField}
                        initial={t.name}
                        onSave={(name) => updateTag(t.id, { name })}
                        onClose={() => setRenaming(null)}
                        label="标签名称"
                        className="f-input flex-1"
                        style={{ padding: "4px 8px", fontSize: 13 }}
                      />
                    ) : (
                      <span className="flex-1 truncate text-[14px] font-medium text-[var(--text-primary)]">
                        {t.name}
                      </span>
                    )}
                    <div className="flex shrink-0 gap-[4px] opacity-0 transition-opacity group-hover:opacity-100 focus-within:opacity-100">
                      <button
                        type="button"
                        className="rounded-[4px] px-[6px] py-[2px] text-[10px] text-[var(--text-muted)] hover:bg-[var(--accent-soft)] hover:text-[var(--accent)]"
                        onMouseDown={(e) => e.preventDefault()}
                        onClick={() => void startRename(t.id)}
                      >
                        编辑
                      </button>
                      <button
                        type="button"
                        className="rounded-[4px] px-[6px] py-[2px] text-[10px] text-[var(--text-muted)] hover:bg-[var(--bg-card-hover)] hover:text-[var(--danger)]"
                        onClick={() => remove(t)}
                      >
                        删除
                      </button>
                    </div>
                  </div>
                ))
              )}
            </div>
          </div>

          {importOpen && (
            <TagImportDialog
              selection={selection}
              importing={importing}
              onToggle={(i) => setSelection((s) => toggleSelection(s, i))}
              onImport={() => void importTagTemplates()}
              onClose={() => setImportOpen(false)}
            />
          )}
        </>
      )}
    </>
  );
}
