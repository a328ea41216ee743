import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useAppStore } from "../../store/appStore";
import { todayString } from "../../store/dates";
import { getTheme } from "../../shared/lib/themes";
import { renderMarkdown } from "../../shared/lib/markdown";
import { buildReportHtml, buildReportMarkdown } from "./buildReport";
import { buildReportModel, filterReportEntries, rangeLabel, reportRange, type RangeKind } from "./reportData";
import { reportTheme } from "./reportStyle";
import { ReportExportDialog } from "../../shared/ui/ReportExportDialog";
import { LineIcon } from "../../shared/ui/icons";
import { safeColor, safeText } from "../../shared/lib/safeValues";
import "./report.css";
import { RangeFields } from "../../shared/ui/RangeFields";

const RANGE_CHIPS: { kind: RangeKind; label: string }[] = [
  { kind: "this-week", label: "本周" },
  { kind: "last-week", label: "上周" },
  { kind: "custom", label: "自定义" },
];

interface Tile {
  title: string;
  lines: [string, string];
  color: string;
  bg: string;
  icon: ReactNode;
}

const icon = (children: ReactNode) => (
  <LineIcon size={22} strokeWidth={1.8}>
    {children}
  </LineIcon>
);

const TILES: Tile[] = [
  {
    title: "Word 文档",
    lines: [".doc 文件", "Microsoft Word 打开"],
    color: "var(--accent)",
    bg: "var(--accent-soft)",
    icon: icon(<path d="M8 6l-6 6 6 6M16 6l6 6-6 6" />),
  },
  {
    title: "PDF 打印",
    lines: ["浏览器打印", "另存为 PDF"],
    color: "var(--success)",
    bg: "rgba(52,211,153,0.10)",
    icon: icon(
      <>
        <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
        <path d="M14 2v6h6" />
      </>,
    ),
  },
  {
    title: "复制 HTML",
    lines: ["一键复制源码", "粘贴到 Notion 等平台"],
    color: "var(--warning)",
    bg: "rgba(251,191,36,0.10)",
    icon: icon(
      <>
        <rect x="9" y="9" width="13" height="13" rx="2" />
        <path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1" />
      </>,
    ),
  },
  {
    title: "图片 .png",
    lines: ["竖版长图", "适合手机查看"],
    color: "var(--purple)",
    bg: "rgba(167,139,250,0.10)",
    icon: icon(
      <>
        <rect x="3" y="3" width="18" height="18" rx="2" />
        <circle cx="8.5" cy="8.5" r="1.5" />
        <path d="M21 15l-5-5L5 21" />
      </>,
    ),
  },
  {
    title: "Markdown .md",
    lines: ["可编辑文本", "Typora/VS Code 修改"],
    color: "#3b82f6",
    bg: "rgba(59,130,246,0.10)",
    icon: icon(
      <>
        <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
        <path d="M14 2v6h6M8 13h8M8 17h8M8 9h2" />
      </>,
    ),
  },
];

export function ReportGeneratorView() {
  const entries = useAppStore((s) => s.entries);
  const tags = useAppStore((s) => s.tags);
  const today = todayString();

  const [rangeKind, setRangeKind] = useState<RangeKind>("this-week");
  const [customStart, setCustomStart] = useState(today);
  const [customEnd, setCustomEnd] = useState(today);
  const [tagId, setTagId] = useState("");
  const [themeId, setThemeId] = useState(getTheme);
  const [editing, setEditing] = useState(false);
  const [editorText, setEditorText] = useState("");
  const [exportOpen, setExportOpen] = useState(false);

  useEffect(() => {
    const onTheme = (e: Event) => setThemeId(safeText((e as CustomEvent<unknown>).detail));
    window.addEventListener("themechange", onTheme);
    return () => window.removeEventListener("themechange", onTheme);
  }, []);

  const range = useMemo(
    () => reportRange(rangeKind, today, customStart, customEnd),
    [rangeKind, today, customStart, customEnd],
  );
  const label = rangeLabel(range);
  const filtered = useMemo(() => filterReportEntries(entries, range, tagId || null), [entries, range, tagId]);
  const model = useMemo(() => buildReportModel(filtered, tags, label, today), [filtered, tags, label, today]);
  const theme = reportTheme(themeId);
  const html = useMemo(() => buildReportHtml(model, theme), [model, theme]);
  const markdown = useMemo(() => buildReportMarkdown(model), [model]);

  const chosenTag = tags.find((t) => t.id === tagId);
  const chosenColor = safeColor(chosenTag?.color);
  const count = filtered.length;
  const openExport = () => setExportOpen(true);

  return (
    <div className="page-container h-full overflow-y-auto">
      <div className="sec-hd flex items-center justify-between gap-3">
        <div className="flex items-baseline gap-3 min-w-0">
          <h2 className="sec-title">生成周报</h2>
          <span className="sec-sub" data-testid="report-summary">
            {label} · {count} 条记录
          </span>
        </div>
        <button type="button" className="btn-primary" onClick={openExport}>
          <LineIcon size={14}>
            <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4M7 10l5 5 5-5M12 15V3" />
          </LineIcon>
          导出周报
        </button>
      </div>

      <div className="export-grid">
        {TILES.map((t) => (
          <button key={t.title} type="button" className="export-card" onClick={openExport}>
            <span className="export-ico" style={{ color: t.color, background: t.bg }}>
              {t.icon}
            </span>
            <span className="block text-[13px] font-semibold text-[var(--text-primary)] mt-2">{t.title}</span>
            <span className="block text-[11px] text-[var(--text-muted)]">{t.lines[0]}</span>
            <span className="block text-[11px] text-[var(--text-muted)]">{t.lines[1]}</span>
          </button>
        ))}
      </div>

      <div className="grid grid-cols-1 lg:grid-cols-2 gap-4">
        <div className="card p-4 flex flex-col gap-3">
          <div className="flex items-center gap-2 text-[13px] font-semibold text-[var(--text-primary)]">
            <span className="w-2 h-2 rounded-full bg-[var(--accent)]" />
            时间范围
          </div>
          <div className="flex flex-wrap items-center gap-3">
            <div
              className="inline-flex p-0.5 rounded-[var(--radius-sm)] bg-[var(--bg-card)] border border-[var(--border-default)]"
              role="group"
              aria-label="时间范围"
            >
              {RANGE_CHIPS.map((c) => (
                <button
                  key={c.kind}
                  type="button"
                  aria-pressed={rangeKind === c.kind}
                  onClick={() => setRangeKind(c.kind)}
                  className={`px-3 py-1 text-[12px] rounded-[var(--radius-sm)] cursor-pointer transition-colors ${
                    rangeKind === c.kind
                      ? "bg-[var(--accent)] text-[var(--on-accent)] font-semibold shadow-sm"
                      : "text-[var(--text-secondary)] hover:text-[var(--text-primary)]"
                  }`}
                >
                  {c.label}
                </button>
              ))}
            </div>
            {rangeKind === "custom" && (
              <RangeFields
                start={customStart}
                end={customEnd}
                onStart={setCustomStart}
                onEnd={setCustomEnd}
                between={<span className="text-[12px] text-[var(--text-muted)]">至</span>}
                className="flex flex-wrap items-center gap-2"
                inputClassName="f-input !w-auto !py-1"
              />
            )}
            <span className="ml-auto text-[12px] text-[var(--text-secondary)]">
              共 <b className="text-[var(--accent)] font-bold">{count}</b> 条记录
            </span>
          </div>
        </div>

        <div className="card p-4 flex flex-col gap-3">
          <div className="flex items-center gap-2 text-[13px] font-semibold text-[var(--text-primary)]">
            <span className="w-2 h-2 rounded-full bg-[var(--success)]" />
            标签筛选
          </div>
          <div className="flex items-center gap-3">
            <select
              aria-label="标签筛选"
              className="f-select !w-auto min-w-[160px]"
              value={tagId}
              onChange={(e) => setTagId(e.target.value)}
            >
              <option value="">全部标签</option>
              {tags.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.name}
                </option>
              ))}
            </select>
            {chosenTag && (
              <span className="tag" style={{ color: chosenColor, background: `${chosenColor}18` }}>
                {chosenTag.name}
              </span>
            )}
          </div>
        </div>
      </div>

      <div className="card report-preview">
        <div className="flex items-center justify-between gap-3 px-4 py-2.5 border-b border-[var(--border-subtle)]">
          <span className="text-[13px] font-semibold text-[var(--text-primary)]">
            {editing ? "✏️ 编辑 Markdown" : "👁 实时预览"}
          </span>
          <div className="flex items-center gap-3">
            <span className="text-[11.5px] text-[var(--text-muted)]" data-testid="report-counts">
              {count > 0
                ? `${model.tagProgress.length} 个项目 · ${model.progressEntries.length} 进展 · ${model.riskEntries.length} 风险 · ${model.planEntries.length} 计划`
                : "暂无数据"}
            </span>
            <button
              type="button"
              className="btn-secondary btn-sm"
              onClick={() => {
                if (editing) setEditing(false);
                else {
                  setEditorText(markdown);
                  setEditing(true);
                }
              }}
            >
              {editing ? "取消编辑" : "编辑"}
            </button>
          </div>
        </div>
        {editing ? (
          <textarea
            aria-label="编辑 Markdown"
            value={editorText}
            onChange={(e) => setEditorText(e.target.value)}
            spellCheck={false}
            className="block w-full border-0 outline-none resize-none p-4"
            style={{
              height: "calc(100vh - 245px)",
              background: theme.bg,
              color: theme.text,
              fontFamily: "var(--font-mono)",
              fontSize: 13,
              lineHeight: 1.8,
            }}
          />
        ) : (
          // No script runs in the preview: the report holds record texts.
          <iframe
            title="周报预览"
            sandbox=""
            srcDoc={html}
            className="block w-full border-0"
            style={{ height: "calc(100vh - 245px)", background: theme.bg }}
          />
        )}
      </div>

      {exportOpen && (
        <ReportExportDialog
          htmlContent={editing ? renderMarkdown(editorText) : html}
          rangeLabel={label}
          onClose={() => setExportOpen(false)}
        />
      )}
    </div>
  );
}
