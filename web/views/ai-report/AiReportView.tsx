// The AI report view: pick a week and a template, have the AI write the report,
// edit its sections and export it. The report, its edits and a generation under
// way live in the feature's store for the page's life, so leaving the view keeps them.
import { useMemo, useState } from "react";
import { useAppStore } from "../../store/appStore";
import { buildReportData, tagMapOf } from "../../store/stats";
import { addDays, todayString, weekRange } from "../../store/dates";
import type { DateRange } from "../../store/types";
import { ReportExportDialog } from "../../shared/ui/ReportExportDialog";
import { confirmAction } from "../../shared/ui/ConfirmDialog";
import { DEFAULT_TEMPLATES, findTemplate } from "../../shared/lib/reportTemplates";
import { shellBridge } from "./aiConfig";
import { useAiEdits, useAiReportStore, type RangeId } from "./aiReportStore";
import { buildAiReportHtml } from "./exportHtml";
import type { GenerationDeps } from "./generate";
import { AiReportBody } from "./renderers";
import { formatRangeLabel } from "./sections";
import { RangeFields } from "../../shared/ui/RangeFields";

const RANGES: { id: RangeId; label: string }[] = [
  { id: "this", label: "本周" },
  { id: "last", label: "上周" },
  { id: "custom", label: "自定义" },
];

export const REGENERATE_QUESTION = "重新生成将覆盖当前编辑内容，确定？";
export const TEMPLATE_QUESTION = "切换模版将清除当前周报及编辑内容，确定？";

export function rangeOf(id: RangeId, today: string, customStart: string, customEnd: string): DateRange {
  if (id === "this") return weekRange(today);
  if (id === "last") return weekRange(addDays(today, -7));
  return { start: customStart, end: customEnd };
}

const defaultDeps = (): GenerationDeps => ({
  bridge: shellBridge,
  fetch: (...args) => window.fetch(...args),
  now: () => Date.now(),
});

export function AiReportView({ deps = defaultDeps }: { deps?: () => GenerationDeps }) {
  const entries = useAppStore((s) => s.entries);
  const tags = useAppStore((s) => s.tags);
  const today = todayString();

  const rangeId = useAiReportStore((s) => s.rangeId);
  const customStart = useAiReportStore((s) => s.customStart);
  const customEnd = useAiReportStore((s) => s.customEnd);
  const templateId = useAiReportStore((s) => s.templateId);
  const report = useAiReportStore((s) => s.report);
  const generating = useAiReportStore((s) => s.generating);
  const error = useAiReportStore((s) => s.error);
  const { setRangeId, setCustomStart, setCustomEnd, chooseTemplate, generate, cancelGeneration } =
    useAiReportStore.getState();
  const clearReport = useAiReportStore.getState().discardReport;
  const [exportOpen, setExportOpen] = useState(false);
  const edit = useAiEdits();

  const range = useMemo(
    () => rangeOf(rangeId, today, customStart, customEnd),
    [rangeId, today, customStart, customEnd],
  );
  const template = findTemplate(templateId) ?? DEFAULT_TEMPLATES[0];
  const tagMap = useMemo(() => tagMapOf(tags), [tags]);
  const data = useMemo(
    () => buildReportData(entries, tags, range.start, range.end),
    [entries, tags, range.start, range.end],
  );
  const label = formatRangeLabel(range.start, range.end);
  const html = useMemo(
    () => buildAiReportHtml(report, template, templateId, range, edit.edits, data, tagMap),
    [report, template, templateId, range, edit.edits, data, tagMap],
  );

  const generateAiReport = () => generate({ templateId, template, data, tagMap }, deps());

  const regenerate = () => {
    void confirmAction(REGENERATE_QUESTION, { danger: true }).then((ok) => ok && clearReport());
  };
  // Another template drops the report on show: asked as 重新生成 asks.
  const switchTemplate = (id: string) => {
    if (!report) chooseTemplate(id);
    else void confirmAction(TEMPLATE_QUESTION, { danger: true }).then((ok) => ok && chooseTemplate(id));
  };

  const stats = data.stats;

  return (
    <div className="page-container" style={{ maxWidth: 760, width: "100%", margin: "0 auto", gap: 0 }}>
      <div className="sec-hd" style={{ justifyContent: "flex-start", gap: 8, marginBottom: 16 }}>
        <h2 className="sec-title">AI 周报</h2>
        <span className="sec-sub">智能总结 · 多模版导出</span>
      </div>

      <div className="card" style={{ padding: 16, marginBottom: 12 }}>
        <div style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 12 }}>
          <span style={{ fontSize: 11, color: "var(--text-muted)" }}>周范围</span>
          <div style={{ display: "flex", gap: 6 }} role="group" aria-label="周范围">
            {RANGES.map((r) => (
              <button
                key={r.id}
                type="button"
                aria-pressed={rangeId === r.id}
                className={`btn btn-sm ${rangeId === r.id ? "btn-primary" : "btn-secondary"}`}
                onClick={() => setRangeId(r.id)}
              >
                {r.label}
              </button>
            ))}
          </div>
          {rangeId === "custom" && (
            <RangeFields
              start={customStart}
              end={customEnd}
              onStart={setCustomStart}
              onEnd={setCustomEnd}
              between={<span style={{ fontSize: 11 }}>~</span>}
              style={{ display: "flex", alignItems: "center", gap: 6 }}
              inputStyle={{ width: "auto", fontSize: 11, padding: "4px 8px" }}
            />
          )}
          <div style={{ flex: 1 }} />
          <label style={{ display: "flex", alignItems: "center", gap: 8 }}>
            <span style={{ fontSize: 11, color: "var(--text-muted)" }}>模版</span>
            <select
              aria-label="模版"
              className="f-input"
              style={{ width: "auto", fontSize: 12, padding: "6px 10px" }}
              value={templateId}
              onChange={(e) => switchTemplate(e.target.value)}
            >
              {DEFAULT_TEMPLATES.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.icon} {t.name}
                </option>
              ))}
            </select>
          </label>
        </div>
      </div>

      <div style={{ fontSize: 11, color: "var(--text-muted)", marginBottom: 12, padding: "0 4px" }}>
        {template.description}
      </div>

      <div
        className="card"
        data-testid="ai-data-card"
        style={{ padding: 12, marginBottom: 16, fontSize: 12, color: "var(--text-secondary)" }}
      >
        <b>已加载数据：</b>
        {label} · {stats.totalEntries} 条记录 · 进展 {data.progressEntries.length} · 计划 {data.planEntries.length} ·
        风险 {data.riskEntries.length}· 完成率 {stats.overallProgress}%
      </div>

      {!report ? (
        <div style={{ textAlign: "center", marginTop: 20 }}>
          <button
            type="button"
            className="btn btn-primary"
            disabled={generating}
            onClick={() => void generateAiReport()}
            style={{
              padding: "14px 40px",
              fontSize: 15,
              fontWeight: 600,
              borderRadius: 12,
              opacity: generating ? 0.6 : undefined,
            }}
          >
            {generating ? "🤖 AI 正在分析中..." : "🤖 一键生成周报"}
          </button>
          {generating && (
            <button
              type="button"
              className="btn btn-secondary"
              onClick={cancelGeneration}
              style={{ marginLeft: 10, padding: "14px 24px", fontSize: 15, borderRadius: 12 }}
            >
              取消
            </button>
          )}
          <div style={{ fontSize: 11, color: "var(--text-muted)", marginTop: 8 }}>
            使用已配置的 AI API 自动总结本周工作
          </div>
          {error && (
            <div
              role="alert"
              style={{
                marginTop: 10,
                fontSize: 12,
                color: "var(--danger)",
                background: "rgba(220,53,69,0.06)",
                borderRadius: 8,
                padding: "10px 14px",
                maxWidth: 480,
                marginLeft: "auto",
                marginRight: "auto",
                whiteSpace: "pre-wrap",
                overflowWrap: "anywhere",
              }}
            >
              {error}
            </div>
          )}
        </div>
      ) : (
        <div>
          <AiReportBody report={report} data={data} template={template} edit={edit} tagMap={tagMap} />
          <div style={{ display: "flex", gap: 10, marginTop: 16 }}>
            <button type="button" className="btn btn-secondary" onClick={regenerate}>
              重新生成
            </button>
            <button type="button" className="btn btn-primary" onClick={() => setExportOpen(true)}>
              导出周报
            </button>
          </div>
        </div>
      )}

      {exportOpen && (
        <ReportExportDialog
          htmlContent={html}
          rangeLabel={label}
          template={template}
          onClose={() => setExportOpen(false)}
        />
      )}
    </div>
  );
}
