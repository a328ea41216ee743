import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useAppStore } from "../store/appStore";
import { computeWeekStats } from "../store/stats";
import { entriesInRange } from "../store/entryRange";
import { placeTags } from "../store/tagPlacement";
import { todayString, weekRange } from "../store/dates";
import { NameField } from "../shared/ui/NameField";
import { isComposing } from "../shared/lib/shortcuts";
import { rowKeys } from "../shared/lib/formKeys";
import { safeColor } from "../shared/lib/safeValues";
import { TAG_PALETTE } from "../shared/lib/tagPalette";
import { confirmAction } from "../shared/ui/ConfirmDialog";
import { useNewTag } from "../shared/ui/useNewTag";

// A row's buttons; a press does not also select or toggle the row.
function RowActions({ onEdit, onDelete }: { onEdit: () => void; onDelete: () => void }) {
  const button = (text: string, kind: string, act: () => void) => (
    <button
      type="button"
      className={`sb-tiny ${kind}`}
      onClick={(e) => {
        e.stopPropagation();
        act();
      }}
    >
      {text}
    </button>
  );
  return (
    <span className="tree-actions">
      {button("编辑", "edit", onEdit)}
      {button("删除", "del", onDelete)}
    </span>
  );
}

type Editing = { kind: "tag" | "category"; id: string } | null;

export function TagTree() {
  const entries = useAppStore((s) => s.entries);
  const tags = useAppStore((s) => s.tags);
  const tagCategories = useAppStore((s) => s.tagCategories);
  const selectedTagId = useAppStore((s) => s.selectedTagId);
  const setSelectedTagId = useAppStore((s) => s.setSelectedTagId);
  const updateTag = useAppStore((s) => s.updateTag);
  const deleteTag = useAppStore((s) => s.deleteTag);
  const updateTagCategory = useAppStore((s) => s.updateTagCategory);
  const deleteTagCategory = useAppStore((s) => s.deleteTagCategory);

  const [collapsed, setCollapsed] = useState<Set<string>>(() => new Set());
  const [editing, setEditing] = useState<Editing>(null);
  const [formOpen, setFormOpen] = useState(false);

  const categories = useMemo(() => [...tagCategories].sort((a, b) => a.order - b.order), [tagCategories]);
  const draft = useNewTag(categories);

  const { weekTotal, tagWeekCounts } = useMemo(() => {
    const week = weekRange(todayString());
    const counts = new Map<string, number>();
    for (const e of entriesInRange(entries, week.start, week.end)) {
      for (const id of new Set(e.tags)) counts.set(id, (counts.get(id) ?? 0) + 1);
    }
    return { weekTotal: computeWeekStats(entries, tags).totalEntries, tagWeekCounts: counts };
  }, [entries, tags]);

  const tagsByCategory = useMemo(() => {
    const map = new Map<string, typeof tags>();
    for (const t of placeTags(tags, tagCategories).sort((a, b) => a.createdAt - b.createdAt)) {
      const list = map.get(t.categoryId);
      if (list) list.push(t);
      else map.set(t.categoryId, [t]);
    }
    return map;
  }, [tags, tagCategories]);

  const toggle = (id: string) =>
    setCollapsed((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const startEdit = (kind: "tag" | "category", id: string) => {
    setFormOpen(false);
    setEditing({ kind, id });
  };
  // A name field closed by Enter or Escape hands the focus back to its row.
  const tree = useRef<HTMLDivElement>(null);
  const refocus = useRef<string | null>(null);
  const endEdit = () => {
    if (editing) refocus.current = `${editing.kind}:${editing.id}`;
    setEditing(null);
  };
  useEffect(() => {
    const key = refocus.current;
    if (key === null || editing) return;
    refocus.current = null;
    if (document.activeElement && document.activeElement !== document.body) return;
    tree.current?.querySelector<HTMLElement>(`[data-row="${CSS.escape(key)}"]`)?.focus();
  });

  // A tag that storage refused keeps the form open.
  const submit = async () => {
    if (await draft.add()) setFormOpen(false);
  };
  const onNameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && !isComposing(e.nativeEvent)) {
      e.preventDefault();
      void submit();
    }
  };

  return (
    <div className="sb-tag-tree" ref={tree}>
      <div className="sb-tag-tree-hd">
        <span>标签分类</span>
        <span>
          <button type="button" className="sb-tiny" title="全部展开" onClick={() => setCollapsed(new Set())}>
            展开
          </button>
          <button
            type="button"
            className="sb-tiny"
            title="全部收缩"
            onClick={() => setCollapsed(new Set(categories.map((c) => c.id)))}
          >
            收缩
          </button>
        </span>
      </div>

      <div
        className={selectedTagId === null ? "tree-child sel" : "tree-child"}
        role="button"
        tabIndex={0}
        aria-pressed={selectedTagId === null}
        onClick={() => setSelectedTagId(null)}
        onKeyDown={rowKeys(() => setSelectedTagId(null))}
      >
        <span className="tree-dot" style={{ background: "var(--text-secondary)" }} />
        <span className="tree-name">全部记录</span>
        <span className="cnt">{weekTotal}</span>
      </div>

      {categories.map((cat) => {
        const open = !collapsed.has(cat.id);
        const list = tagsByCategory.get(cat.id) ?? [];
        const editingCat = editing?.kind === "category" && editing.id === cat.id;
        return (
          <div key={cat.id} className="tree-node">
            {editingCat ? (
              <div className="tree-edit">
                <span className="tree-dot" style={{ background: "var(--accent)" }} />
                <NameField
                  initial={cat.name}
                  onSave={(name) => updateTagCategory(cat.id, { name })}
                  onClose={endEdit}
                />
              </div>
            ) : (
              <div
                className={open ? "tree-parent open" : "tree-parent"}
                role="button"
                tabIndex={0}
                aria-expanded={open}
                data-row={`category:${cat.id}`}
                onClick={() => toggle(cat.id)}
                onKeyDown={rowKeys(() => toggle(cat.id))}
                onDoubleClick={() => startEdit("category", cat.id)}
              >
                <span className="tree-arrow">▶</span>
                <span className="tree-dot" />
                <span className="tree-name">{cat.name}</span>
                <RowActions
                  onEdit={() => startEdit("category", cat.id)}
                  onDelete={() =>
                    void confirmAction(`删除分类「${cat.name}」？标签将移至第一个分类。`, { danger: true }).then(
                      (ok) => ok && deleteTagCategory(cat.id),
                    )
                  }
                />
                <span className="tree-count">{list.length}</span>
              </div>
            )}
            <div className={open ? "tree-children" : "tree-children collapsed"} inert={!open}>
              {list.map((tag) => {
                const color = safeColor(tag.color);
                if (editing?.kind === "tag" && editing.id === tag.id) {
                  return (
                    <div key={tag.id} className="tree-edit">
                      <span className="tree-dot" style={{ background: color }} />
                      <NameField initial={tag.name} onSave={(name) => updateTag(tag.id, { name })} onClose={endEdit} />
                    </div>
                  );
                }
                const count = tagWeekCounts.get(tag.id) ?? 0;
                return (
                  <div
                    key={tag.id}
                    className={selectedTagId === tag.id ? "tree-child sel" : "tree-child"}
                    role="button"
                    tabIndex={0}
                    aria-pressed={selectedTagId === tag.id}
                    data-row={`tag:${tag.id}`}
                    onClick={() => setSelectedTagId(selectedTagId === tag.id ? null : tag.id)}
                    onKeyDown={rowKeys(() => setSelectedTagId(selectedTagId === tag.id ? null : tag.id))}
                  >
                    <span className="tree-dot" style={{ background: color }} />
                    <span className="tree-name">{tag.name}</span>
                    <RowActions
                      onEdit={() => startEdit("tag", tag.id)}
                      onDelete={() =>
                        void confirmAction(`删除「${tag.name}」？`, { danger: true }).then(
                          (ok) => ok && deleteTag(tag.id),
                        )
                      }
                    />
                    {count > 0 && <span className="cnt">{count}</span>}
                  </div>
                );
              })}
            </div>
          </div>
        );
      })}

      {formOpen ? (
        <div className="sb-add-form">
          <input
            type="text"
            autoFocus
            placeholder="标签名称"
            value={draft.name}
            onChange={(e) => draft.setName(e.target.value)}
            onKeyDown={onNameKey}
          />
          <div className="sb-colors">
            {TAG_PALETTE.map((c) => (
              <button
                key={c}
                type="button"
                className={c === draft.color ? "sb-color sel" : "sb-color"}
                style={{ background: c }}
                aria-label={c}
                onClick={() => draft.setColor(c)}
              />
            ))}
          </div>
          <select value={draft.categoryId} onChange={(e) => draft.setCategory(e.target.value)} aria-label="分类">
            {categories.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </select>
          <div className="sb-add-btns">
            <button type="button" className="sb-add-ok" disabled={!draft.canAdd} onClick={() => void submit()}>
              添加
            </button>
            <button type="button" className="sb-add-cancel" onClick={() => setFormOpen(false)}>
              取消
            </button>
          </div>
        </div>
      ) : (
        <button
          type="button"
          className="sb-add"
          onClick={() => {
            setEditing(null);
            setFormOpen(true);
          }}
        >
          + 添加标签
        </button>
      )}
    </div>
  );
}
