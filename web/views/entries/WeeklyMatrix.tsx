import { useMemo, useState, type CSSProperties } from "react";
import { useAppStore } from "../../store/appStore";
import { formatDayLabel, isoWeekOf, todayString, weekRange } from "../../store/dates";
import { computeWeekStats } from "../../store/stats";
import { entriesInRange } from "../../store/entryRange";
import { CATEGORY_COLORS, CATEGORY_LABELS, CATEGORY_ORDER, type EntryCategory } from "../../store/types";
import { PlusIcon } from "../../shared/ui/icons";
import { buildMatrixRows, cellKey, matrixCounts, type MatrixRow } from "./matrix";
import { cut } from "./records";
import { StatCard } from "../../shared/ui/StatCard";
import { validTags } from "../../shared/lib/safeValues";
import { RevealEnd } from "./RevealEnd";
import { useRevealed } from "./useRevealed";

// Inline, since the stylesheet's own button rules outrank utility classes.
const OUTLINE_BUTTON: CSSProperties = {
  fontSize: 11,
  padding: "4px 10px",
  color: "var(--text-secondary)",
  background: "transparent",
  border: "1px solid var(--border-default)",
  borderRadius: 6,
};

export function WeeklyMatrix() {
  const storeEntries = useAppStore((s) => s.entries);
  const storeTags = useAppStore((s) => s.tags);
  const selectedDateRange = useAppStore((s) => s.selectedDateRange);
  const deleteEntry = useAppStore((s) => s.deleteEntry);
  const setQuickEntryOpen = useAppStore((s) => s.setQuickEntryOpen);

  const tags = useMemo(() => validTags(storeTags), [storeTags]);
  const today = todayString();
  const range = selectedDateRange ?? weekRange(today);
  const { start, end } = range;
  const current = weekRange(today);

  const entries = useMemo(() => entriesInRange(storeEntries, start, end), [storeEntries, start, end]);
  const rows = useMemo(() => buildMatrixRows(entries, tags, { start, end }), [entries, tags, start, end]);
  const counts = useMemo(() => matrixCounts(rows, entries, { start, end }), [rows, entries, start, end]);
  const week = useMemo(
    () => computeWeekStats(entriesInRange(storeEntries, current.start, current.end), tags),
    [storeEntries, tags, current.start, current.end],
  );
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());

  const toggle = (key: string) =>
    setExpanded((set) => {
      const next = new Set(set);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  const expandAll = () => setExpanded(new Set(rows.flatMap((r) => CATEGORY_ORDER.map((c) => cellKey(r.tagId, c)))));

  return (
    <div className="page-container">
      <div className="grid grid-cols-4 gap-3">
        <StatCard label="本周条目" value={counts.entryCount}>
          <div className="stat-sub up">W{isoWeekOf(start).week} 周报</div>
        </StatCard>
        <StatCard label="活跃天数" value={counts.activeDays} />
        <StatCard label="整体进度" value={`${week.overallProgress}%`}>
          <div className="progress-row" style={{ marginTop: 4, display: "flex", alignItems: "center", gap: 6 }}>
            <div className="progress-bar-bg" style={{ height: 5, flex: 1 }}>
              <div className="progress-bar-fill" style={{ height: "100%", width: `${week.overallProgress}%` }} />
            </div>
          </div>
        </StatCard>
        <StatCard label="高优事项" value={counts.riskCount} valueStyle={{ color: "var(--danger)" }}>
          <div className="stat-sub down">{counts.riskCount > 0 ? "需关注" : "无阻塞"}</div>
        </StatCard>
      </div>

      <div className="sec-hd">
        <div className="flex items-baseline gap-2">
          <h2 className="sec-title">周报总览矩阵</h2>
          <span className="sec-sub">
            {start} ~ {end} · {counts.rowCount} 个项目 · {counts.entryCount} 条记录
          </span>
        </div>
        <div className="flex items-center gap-2">
          <button type="button" className="btn btn-sm" style={OUTLINE_BUTTON} onClick={expandAll}>
            全部展开
          </button>
          <button type="button" className="btn btn-sm" style={OUTLINE_BUTTON} onClick={() => setExpanded(new Set())}>
            全部收缩
          </button>
          <button
            type="button"
            className="cta-button"
            style={{ display: "inline-flex", alignItems: "center", gap: 4 }}
            onClick={() => setQuickEntryOpen(true)}
          >
            <PlusIcon /> 添加条目
          </button>
        </div>
      </div>

      <div className="tbl-wrap">
        {rows.length === 0 ? (
          <div className="empty-state">
            <div className="empty-state-icon">+</div>
            <div className="empty-state-title">本周还没有工作记录</div>
            <div className="empty-state-desc">点击「添加条目」或按 Ctrl+Shift+N 开始填写周报</div>
          </div>
        ) : (
          <>
            <MatrixTable
              key={start}
              rows={rows}
              expanded={expanded}
              onToggle={toggle}
              onDelete={(id) => void deleteEntry(id)}
            />
            <div className="flex gap-6 border-t border-[var(--border-subtle)] bg-[var(--bg-panel)] px-4 py-[10px] text-[12px] text-[var(--text-secondary)]">
              <span>
                共 <b className="text-[var(--text-primary)]">{counts.rowCount}</b> 个项目
              </span>
              <span>
                共 <b className="text-[var(--text-primary)]">{counts.entryCount}</b> 条记录
              </span>
              {counts.riskCount > 0 && (
                <span className="font-medium text-[var(--danger)]">{counts.riskCount} 个待关注风险</span>
              )}
            </div>
          </>
        )}
      </div>
    </div>
  );
}

// Enough rows to fill a screen; a week with many projects renders more as they come into reach.
export const ROW_PAGE = 24;

interface TableProps {
  rows: MatrixRow[];
  expanded: ReadonlySet<string>;
  onToggle: (key: string) => void;
  onDelete: (id: string) => void;
}

function MatrixTable({ rows, expanded, onToggle, onDelete }: TableProps) {
  const { shown, end } = useRevealed(rows.length, ROW_PAGE);
  return (
    <>
      <div className="overflow-x-auto">
        <table className="tbl" style={{ tableLayout: "fixed", width: "100%" }}>
          <thead>
            <tr>
              <th style={{ width: "14%" }}>项目</th>
              {CATEGORY_ORDER.map((c) => (
                <th key={c} style={{ width: "28.6%", color: CATEGORY_COLORS[c].text }}>
                  <span className="inline-flex items-center gap-[6px]">
                    <span
                      className="inline-block h-2 w-2 rounded-full"
                      style={{ background: CATEGORY_COLORS[c].dot }}
                    />
                    {CATEGORY_LABELS[c]}
                  </span>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.slice(0, shown).map((row) => (
              <MatrixBodyRow key={row.tagId} row={row} expanded={expanded} onToggle={onToggle} onDelete={onDelete} />
            ))}
          </tbody>
        </table>
      </div>
      {shown < rows.length && <RevealEnd end={end} />}
    </>
  );
}

interface RowProps {
  row: MatrixRow;
  expanded: ReadonlySet<string>;
  onToggle: (key: string) => void;
  onDelete: (id: string) => void;
}

function MatrixBodyRow({ row, expanded, onToggle, onDelete }: RowProps) {
  return (
    <tr>
      <td className="border-b border-[var(--border-subtle)] px-4 py-3 align-top">
        <span className="inline-flex items-center gap-2">
          <span
            className="inline-block h-[10px] w-[10px] shrink-0 rounded-[4px]"
            style={{ background: row.tagColor }}
          />
          <span className="text-[13px] font-semibold break-all text-[var(--text-primary)]">{row.tagName}</span>
        </span>
      </td>
      {CATEGORY_ORDER.map((c) => (
        <td key={c} className="px-4 py-2 align-top">
          <MatrixCell
            row={row}
            category={c}
            open={expanded.has(cellKey(row.tagId, c))}
            onToggle={onToggle}
            onDelete={onDelete}
          />
        </td>
      ))}
    </tr>
  );
}

interface CellProps {
  row: MatrixRow;
  category: EntryCategory;
  open: boolean;
  onToggle: (key: string) => void;
  onDelete: (id: string) => void;
}

function MatrixCell({ row, category, open, onToggle, onDelete }: CellProps) {
  const list = row.cells[category];
  const colors = CATEGORY_COLORS[category];
  const key = cellKey(row.tagId, category);
  return (
    <div
      role="button"
      tabIndex={0}
      aria-expanded={open}
      aria-label={`${row.tagName} ${CATEGORY_LABELS[category]}`}
      className="min-h-[44px] cursor-pointer rounded-[6px] border p-[10px]"
      style={{
        background: colors.bg,
        borderColor: colors.border,
        boxShadow: open ? `0 0 0 2px ${colors.dot}40` : undefined,
      }}
      onClick={() => onToggle(key)}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
          e.preventDefault();
          onToggle(key);
        }
      }}
    >
      {list.length === 0 ? (
        <div className="text-center text-[11px] font-medium text-[var(--text-muted)]">—</div>
      ) : open ? (
        <div className="flex flex-col gap-2">
          {list.map((e, i) => (
            <div
              key={`${e.id}-${i}`}
              className="rounded-[8px] bg-[var(--bg-panel)] p-[10px] text-[12px] leading-[1.5] whitespace-pre-wrap break-words text-[var(--text-primary)] shadow-[var(--shadow-sm)]"
              style={{ borderLeft: `3px solid ${colors.dot}` }}
            >
              <div>{cut(e.content, 140)}</div>
              <div className="mt-2 flex items-center justify-between border-t border-[var(--border-subtle)] pt-[6px]">
                <span className="text-[10px] text-[var(--text-muted)]">{formatDayLabel(e.date)}</span>
                <button
                  type="button"
                  className="border-0 bg-transparent text-[10px] text-[var(--danger)]"
                  onClick={(ev) => {
                    ev.stopPropagation();
                    onDelete(e.id);
                  }}
                >
                  删除
                </button>
              </div>
            </div>
          ))}
        </div>
      ) : (
        <div className="flex flex-col gap-[6px]">
          {list.slice(0, 3).map((e, i) => (
            <div
              key={`${e.id}-${i}`}
              className="truncate rounded-[4px] bg-[var(--bg-card-hover)] px-2 py-1 text-[11px] text-[var(--text-primary)]"
              style={{ borderLeft: `3px solid ${colors.dot}` }}
              title={e.content}
            >
              {cut(e.content, 40)}
            </div>
          ))}
          {list.length > 3 && (
            <div className="text-[10px] font-medium text-[var(--text-muted)]">+{list.length - 3} 条，点击展开</div>
          )}
        </div>
      )}
    </div>
  );
}
