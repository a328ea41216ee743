import { useEffect, useMemo, useRef, useState } from "react";
import { useAppStore } from "../../store/appStore";
import { placeTags } from "../../store/tagPlacement";
import { NEUTRAL_TAG_COLOR, safeColor, validTags } from "../lib/safeValues";
import { isComposing } from "../lib/shortcuts";
import { POPOVER_WIDTH, sortedCategories, stagedTags, tagsOfCategory, toggleStaged } from "../lib/tagChoice";
import { placementStyle, usePopoverPlacement } from "./usePopoverPlacement";
import { DIALOG } from "./useDialog";

interface Props {
  selected: string[];
  onChange: (ids: string[]) => void;
}

export function TagPicker({ selected, onChange }: Props) {
  const storeTags = useAppStore((s) => s.tags);
  const storeCategories = useAppStore((s) => s.tagCategories);
  const categories = useMemo(
    () => sortedCategories(Array.isArray(storeCategories) ? storeCategories : []),
    [storeCategories],
  );
  const tags = useMemo(() => placeTags(validTags(storeTags), categories), [storeTags, categories]);
  const chosen = useMemo(() => (Array.isArray(selected) ? selected : []), [selected]);

  const [open, setOpen] = useState(false);
  const [activeCategory, setActiveCategory] = useState("");
  const [staged, setStaged] = useState<string[]>([]);
  const boxRef = useRef<HTMLDivElement>(null);
  const popRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);

  const placement = usePopoverPlacement(open, boxRef, popRef, POPOVER_WIDTH);

  const openPicker = () => {
    setStaged([...chosen]);
    setActiveCategory(categories[0]?.id ?? "");
    setOpen(true);
  };
  const cancel = () => {
    setStaged([...chosen]);
    setOpen(false);
  };
  const confirm = () => {
    onChange(staged);
    setOpen(false);
  };
  // While open the popover is the innermost layer of its form: Escape cancels it
  // and nothing else, wherever in that form the focus is. A dialog opened above
  // the form keeps its own Escape.
  const cancelRef = useRef(cancel);
  useEffect(() => {
    cancelRef.current = cancel;
  });
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      const box = boxRef.current;
      if (e.key !== "Escape" || isComposing(e) || !box) return;
      const target = e.target instanceof Element ? e.target : null;
      const above = target?.closest(DIALOG);
      if (above && !above.contains(box) && !box.contains(above)) return;
      e.preventDefault();
      e.stopPropagation();
      const focus = document.activeElement;
      cancelRef.current();
      if (!focus || focus === document.body || popRef.current?.contains(focus)) triggerRef.current?.focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);

  const counts = useMemo(() => {
    const m = new Map<string, number>();
    for (const t of tags) m.set(t.categoryId, (m.get(t.categoryId) ?? 0) + 1);
    return m;
  }, [tags]);
  const listed = useMemo(() => tagsOfCategory(tags, activeCategory), [tags, activeCategory]);
  const pills = stagedTags(tags, staged);

  return (
    <div ref={boxRef} className="relative inline-block">
      <button
        ref={triggerRef}
        type="button"
        className={chosen.length ? "chip sel" : "chip"}
        aria-expanded={open}
        onClick={open ? cancel : openPicker}
      >
        {chosen.length ? `${chosen.length} 个标签` : "选择标签"}
      </button>
      {open && (
        <div
          ref={popRef}
          role="dialog"
          aria-label="选择标签"
          className="animate-slideUp absolute z-30 flex flex-col overflow-hidden rounded-[12px] border border-[var(--border-default)] bg-[var(--bg-panel)] shadow-[var(--shadow-lg)]"
          style={placementStyle(placement)}
        >
          <div className="chips border-b border-[var(--border-subtle)] px-3 pt-3 pb-2">
            {categories.map((c) => (
              <button
                key={c.id}
                type="button"
                className={c.id === activeCategory ? "chip sel" : "chip"}
                aria-pressed={c.id === activeCategory}
                onClick={() => setActiveCategory(c.id)}
              >
                {String(c.name ?? "")} <span className="text-[10px] opacity-60">{counts.get(c.id) ?? 0}</span>
              </button>
            ))}
          </div>
          <div className="max-h-[180px] overflow-y-auto p-3">
            {listed.length === 0 ? (
              <div className="py-4 text-center text-xs text-[var(--text-muted)]">此分类暂无标签</div>
            ) : (
              <div className="chips">
                {listed.map((t) => {
                  const on = staged.includes(t.id);
                  const color = safeColor(t.color, NEUTRAL_TAG_COLOR);
                  return (
                    <button
                      key={t.id}
                      type="button"
                      className={on ? "chip sel" : "chip"}
                      aria-pressed={on}
                      style={on ? { color, background: `${color}14`, borderColor: `${color}40` } : undefined}
                      onClick={() => setStaged((s) => toggleStaged(s, t.id))}
                    >
                      <span
                        className="mr-[6px] inline-block h-[6px] w-[6px] rounded-full align-middle"
                        style={{ background: color }}
                      />
                      {String(t.name ?? "")}
                    </button>
                  );
                })}
              </div>
            )}
          </div>
          <div className="flex items-center justify-between gap-2 rounded-b-[12px] border-t border-[var(--border-subtle)] bg-[var(--bg-card-hover)] px-3 py-[10px]">
            <div className="flex max-w-[280px] flex-wrap gap-1" aria-label="已选标签">
              {pills.length === 0 ? (
                <span className="text-[10px] text-[var(--text-muted)]">未选择标签</span>
              ) : (
                pills.map((t) => {
                  const color = safeColor(t.color, NEUTRAL_TAG_COLOR);
                  return (
                    <span
                      key={t.id}
                      className="rounded-full px-[6px] py-[2px] text-[10px]"
                      style={{ color, background: `${color}18` }}
                    >
                      {String(t.name ?? "")}
                    </span>
                  );
                })
              )}
            </div>
            <div className="flex shrink-0 gap-[6px]">
              <button type="button" className="btn-secondary btn-xs" onClick={cancel}>
                取消
              </button>
              <button
                type="button"
                className="chip sel"
                style={{ padding: "4px 14px", fontSize: 11 }}
                onClick={confirm}
              >
                确定
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
