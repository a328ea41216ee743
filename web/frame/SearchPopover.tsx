import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type UIEvent } from "react";
import { prepareSearch, useAppStore } from "../store/appStore";
import { searchResults } from "../store/searchResults";
import { formatDayLabel } from "../store/dates";
import { highlight } from "./highlight";
import { isComposing } from "../shared/lib/shortcuts";
import { safeColor } from "../shared/lib/safeValues";

// Every result stays reachable, but rows are painted a page at a time as the
// list scrolls, so a keystroke over a large library stays within a frame. A
// page fills the list twice over on a tall screen; laying out more rows of
// long entries made the first keystroke cost several frames.
export const SEARCH_PAGE_ROWS = 20;

export function SearchPopover() {
  const open = useAppStore((s) => s.searchOpen);
  const query = useAppStore((s) => s.searchQuery);
  const rect = useAppStore((s) => s.searchButtonRect);
  const tags = useAppStore((s) => s.tags);
  const results = useAppStore((s) => searchResults(s.entries, s.tags, s.searchQuery));
  const setSearchQuery = useAppStore((s) => s.setSearchQuery);
  const setSearchOpen = useAppStore((s) => s.setSearchOpen);
  const inputRef = useRef<HTMLInputElement>(null);
  const [shown, setShown] = useState({ results, rows: SEARCH_PAGE_ROWS });
  // A new result list starts again from the first page.
  const rows = shown.results === results ? shown.rows : SEARCH_PAGE_ROWS;
  if (shown.results !== results) setShown({ results, rows: SEARCH_PAGE_ROWS });

  useEffect(() => {
    if (!open) return;
    setSearchQuery("");
    const timer = window.setTimeout(() => {
      inputRef.current?.focus();
      prepareSearch(useAppStore.getState());
    }, 50);
    return () => window.clearTimeout(timer);
  }, [open, setSearchQuery]);

  if (!open) return null;

  const close = () => setSearchOpen(false);
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    // Escape while an input method composes only cancels the composition.
    if (e.key === "Escape" && !isComposing(e.nativeEvent)) close();
  };

  const position: CSSProperties = rect
    ? {
        position: "absolute",
        top: rect.bottom + 6,
        right: window.innerWidth - rect.right,
        width: "max-content",
        minWidth: "22rem",
        maxWidth: "36rem",
      }
    : {
        position: "absolute",
        top: 8,
        right: 16,
        left: 16,
        marginLeft: "auto",
        maxWidth: "36rem",
      };

  const tagById = new Map(tags.map((t) => [t.id, t]));
  const onListScroll = (e: UIEvent<HTMLDivElement>) => {
    const list = e.currentTarget;
    if (rows < results.length && list.scrollTop + list.clientHeight >= list.scrollHeight - 200) {
      setShown({ results, rows: rows + SEARCH_PAGE_ROWS });
    }
  };

  return (
    <div className="search-layer" onClick={close}>
      <div className="modal-overlay overlay-plain" />
      <div className="modal-panel search-panel" style={position} onClick={(e) => e.stopPropagation()}>
        <div className="modal-hd">
          <input
            ref={inputRef}
            className="search-input"
            placeholder="搜索工作记录、标签或日期..."
            value={query}
            onChange={(e) => setSearchQuery(e.target.value)}
            onKeyDown={onKeyDown}
          />
          {query !== "" && <span className="search-count">{results.length} 条</span>}
          <button type="button" className="modal-close" aria-label="关闭" onClick={close}>
            ✕
          </button>
        </div>
        <div className="search-list" onScroll={onListScroll}>
          {query.trim() === "" ? (
            <div className="search-hint">输入关键词搜索，支持模糊匹配</div>
          ) : results.length === 0 ? (
            <div className="search-hint">没有找到匹配的记录</div>
          ) : (
            results.slice(0, rows).map((entry) => (
              <div key={entry.id} className="search-row">
                <div className="search-row-hd">
                  <span className="search-date">{formatDayLabel(entry.date)}</span>
                  <span className="search-tags">
                    {entry.tags.map((id, i) => {
                      const tag = tagById.get(id);
                      if (!tag) return null;
                      const color = safeColor(tag.color);
                      return (
                        <span key={`${id}-${i}`} className="search-tag" style={{ color, background: `${color}14` }}>
                          {tag.name}
                        </span>
                      );
                    })}
                  </span>
                </div>
                <div className="search-content">{highlight(entry.content, query)}</div>
              </div>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
