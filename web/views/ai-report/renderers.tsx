// The four templates' renderers of an AI report. Every text is rendered as text
// by React; the only values that reach a style are checked colours and percentages.
import type { CSSProperties, ReactNode } from "react";
import type { ReportData, Tag } from "../../store/types";
import type { ReportTemplate } from "../../shared/lib/reportTemplates";
import type { AiEditContext } from "./editContext";
import { readModules, type AiReport } from "./modules";
import {
  boardProgressColor,
  boardStatusStyle,
  decisionsText,
  plansViewText,
  projectBoardsFromTags,
  risksText,
  standardSections,
  type EditKey,
} from "./sections";

export interface AiReportProps {
  report: AiReport;
  data: ReportData;
  template: ReportTemplate;
  edit: AiEditContext;
}

export interface ProjectReportProps extends AiReportProps {
  tagMap: ReadonlyMap<string, Tag>;
}

const count = (v: unknown) => (Array.isArray(v) ? v.length : 0);
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function EditButton({ editKey, current, edit }: { editKey: EditKey; current: string; edit: AiEditContext }) {
  const style: CSSProperties = { fontSize: 11, padding: "3px 10px" };
  if (edit.editingKey === editKey) {
    return (
      <button type="button" className="btn btn-primary btn-sm" style={style} onClick={() => edit.setEditingKey(null)}>
        完成
      </button>
    );
  }
  return (
    <button
      type="button"
      className="btn btn-secondary btn-sm"
      style={style}
      onClick={() => edit.startEdit(editKey, current)}
    >
      编辑
    </button>
  );
}

export function EditableText({
  editKey,
  content,
  edit,
  label,
}: {
  editKey: EditKey;
  content: string;
  edit: AiEditContext;
  label?: string;
}) {
  const text = edit.getText(editKey, content);
  if (edit.editingKey === editKey) {
    return (
      <textarea
        className="f-input"
        aria-label={label ? `编辑${label}` : "编辑内容"}
        autoFocus
        value={text}
        onChange={(e) => edit.setEdits({ ...edit.edits, [editKey]: e.target.value })}
        style={{
          width: "100%",
          minHeight: 100,
          fontSize: 13,
          lineHeight: 1.7,
          padding: 10,
          marginTop: 8,
          resize: "vertical",
        }}
      />
    );
  }
  return (
    <div
      data-edit-key={editKey}
      style={{
        fontSize: 13,
        lineHeight: 1.8,
        color: "var(--text-secondary)",
        whiteSpace: "pre-wrap",
        overflowWrap: "anywhere",
      }}
    >
      {text}
    </div>
  );
}

// `color` is always one of the renderers' own constants.
export function StatTile({ value, label, color }: { value: ReactNode; label: string; color: string }) {
  return (
    <div
      className="card"
      style={{
        flex: "1 1 0",
        minWidth: 0,
        textAlign: "center",
        padding: "20px 12px",
        background: `${color}0d`,
        borderColor: `${color}33`,
      }}
    >
      <div style={{ fontSize: 32, fontWeight: 800, color, lineHeight: 1.2 }}>{value}</div>
      <div style={{ fontSize: 11, color: "var(--text-muted)", marginTop: 4 }}>{label}</div>
    </div>
  );
}

const PLAIN_HEADING: CSSProperties = { fontSize: 13, fontWeight: 600, color: "var(--text-primary)" };

// A section's heading and edit button over the text the button edits.
function EditableBody({
  heading,
  label,
  editKey,
  content,
  edit,
  headingStyle = PLAIN_HEADING,
  rowStyle,
}: {
  heading: string;
  label: string;
  editKey: EditKey;
  content: string;
  edit: AiEditContext;
  headingStyle?: CSSProperties;
  rowStyle?: CSSProperties;
}) {
  return (
    <>
      <div
        style={{
          display: "flex",
          alignItems: "center",
          justifyContent: "space-between",
          gap: 8,
          marginBottom: 8,
          ...rowStyle,
        }}
      >
        <h3 style={headingStyle}>{heading}</h3>
        <EditButton editKey={editKey} current={edit.getText(editKey, content)} edit={edit} />
      </div>
      <EditableText editKey={editKey} content={content} edit={edit} label={label} />
    </>
  );
}

export function ReportSectionCard({
  title,
  editKey,
  content,
  edit,
}: {
  title: string;
  editKey: EditKey;
  content: string;
  edit: AiEditContext;
}) {
  return (
    <section className="card" style={{ padding: 16, marginBottom: 10 }} aria-label={title}>
      <EditableBody heading={title} label={title} editKey={editKey} content={content} edit={edit} />
    </section>
  );
}

function TileRow({ children, marginBottom }: { children: ReactNode; marginBottom: number }) {
  return <div style={{ display: "flex", gap: 10, marginBottom }}>{children}</div>;
}

export function StandardReport({ report, data, template, edit }: AiReportProps) {
  const m = readModules(report);
  const stats = data.stats;
  const small: CSSProperties = { flex: "1 1 0", minWidth: 0, padding: "10px 14px", fontSize: 12, textAlign: "center" };
  return (
    <div data-testid="ai-report-standard">
      <div style={{ display: "flex", gap: 8, marginBottom: 16 }}>
        <div className="card" style={small}>
          <span style={{ color: "var(--text-muted)" }}>总条目 </span>
          <b style={{ color: "var(--text-primary)" }}>{num(stats?.totalEntries)}</b>
        </div>
        <div className="card" style={small}>
          <span style={{ color: "var(--text-muted)" }}>完成率 </span>
          <b style={{ color: "#10b981" }}>{num(stats?.overallProgress)}%</b>
        </div>
        <div className="card" style={small}>
          <span style={{ color: "var(--text-muted)" }}>风险 </span>
          <b style={{ color: "#ef4444" }}>{num(stats?.riskCount)}</b>
        </div>
      </div>
      {standardSections(m, data, template, "view").map((s) => (
        <ReportSectionCard key={s.key} title={s.title} editKey={s.key} content={s.content} edit={edit} />
      ))}
    </div>
  );
}

export function BriefReport({ report, data, edit }: AiReportProps) {
  const m = readModules(report);
  return (
    <div data-testid="ai-report-brief">
      <TileRow marginBottom={20}>
        <StatTile value={`${num(data.stats?.overallProgress)}%`} label="完成率" color="#10b981" />
        <StatTile value={count(data.progressEntries)} label="进展项" color="#6366F1" />
        <StatTile value={num(data.stats?.riskCount)} label="风险项" color="#ef4444" />
      </TileRow>
      {m.unifiedSummary && (
        <section className="card" style={{ padding: 20, marginBottom: 12 }} aria-label="本周核心">
          <EditableBody
            heading="📝 本周核心"
            label="本周核心"
            editKey="unified"
            content={m.unifiedSummary}
            edit={edit}
          />
        </section>
      )}
      {m.riskAlerts.length > 0 && (
        <section
          className="card"
          style={{
            padding: 16,
            marginBottom: 12,
            borderColor: "rgba(239,68,68,0.3)",
            background: "rgba(239,68,68,0.03)",
          }}
          aria-label="关注"
        >
          <h3 style={{ fontSize: 13, fontWeight: 600, color: "#ef4444", marginBottom: 8 }}>⚠️ 关注</h3>
          {m.riskAlerts.map((a, i) => (
            <div
              key={i}
              style={{
                fontSize: 13,
                lineHeight: 1.7,
                color: "var(--text-secondary)",
                margin: "4px 0",
                whiteSpace: "pre-wrap",
                overflowWrap: "anywhere",
              }}
            >
              • {a}
            </div>
          ))}
        </section>
      )}
    </div>
  );
}

const th = (align: "left" | "center"): CSSProperties => ({ padding: "8px 12px", fontWeight: 500, textAlign: align });
const td: CSSProperties = { padding: "10px 12px", verticalAlign: "middle" };
// One line cut with an ellipsis, so that a long AI text cannot push the table's columns out of the card.
const ellipsis = (maxWidth: number): CSSProperties => ({
  maxWidth,
  overflow: "hidden",
  textOverflow: "ellipsis",
  whiteSpace: "nowrap",
});

export function ProjectReport({ report, data, edit, tagMap }: ProjectReportProps) {
  const m = readModules(report);
  const boards = m.projectBoards ?? projectBoardsFromTags(data, tagMap);
  return (
    <div data-testid="ai-report-project">
      <section className="card" style={{ padding: 0, marginBottom: 16, overflow: "hidden" }} aria-label="项目看板">
        <div
          style={{
            fontSize: 12,
            fontWeight: 600,
            color: "var(--text-secondary)",
            padding: "10px 16px",
            background: "var(--bg-app)",
            borderBottom: "1px solid var(--border-subtle)",
          }}
        >
          📊 项目看板
        </div>
        <table style={{ width: "100%", borderCollapse: "collapse", fontSize: 12 }}>
          <thead>
            <tr style={{ background: "var(--bg-app)", color: "var(--text-muted)", fontSize: 11 }}>
              <th style={th("left")}>项目</th>
              <th style={th("left")}>进展概述</th>
              <th style={th("center")}>进度</th>
              <th style={th("center")}>状态</th>
              <th style={th("left")}>里程碑</th>
            </tr>
          </thead>
          <tbody>
            {boards.map((b, i) => {
              const colour = boardProgressColor(b.progress, "view");
              const status = boardStatusStyle(b.status);
              return (
                <tr key={i} style={{ borderTop: "1px solid var(--border-subtle)" }}>
                  <td style={td}>
                    <span
                      title={b.tagName}
                      style={{
                        ...ellipsis(160),
                        display: "inline-block",
                        verticalAlign: "middle",
                        padding: "3px 10px",
                        borderRadius: 12,
                        fontSize: 11,
                        fontWeight: 600,
                        background: `${b.color}18`,
                        color: b.color,
                      }}
                    >
                      {b.tagName}
                    </span>
                  </td>
                  <td style={{ ...td, color: "var(--text-secondary)" }}>
                    <div title={b.summary} style={ellipsis(200)}>
                      {b.summary}
                    </div>
                  </td>
                  <td style={{ ...td, textAlign: "center", width: 150 }}>
                    <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
                      <div
                        style={{
                          flex: 1,
                          minWidth: 40,
                          height: 6,
                          borderRadius: 3,
                          background: "var(--bg-input)",
                          overflow: "hidden",
                        }}
                      >
                        <div
                          data-testid="board-fill"
                          style={{
                            width: `${b.progress}%`,
                            height: "100%",
                            borderRadius: 3,
                            background: colour,
                            transition: "width 0.3s",
                          }}
                        />
                      </div>
                      <span style={{ fontSize: 11, fontWeight: 600, color: colour, minWidth: 32, textAlign: "right" }}>
                        {b.progress}%
                      </span>
                    </div>
                  </td>
                  <td style={{ ...td, textAlign: "center" }}>
                    {/* A long status wraps inside its pill, so that the columns after it stay in the card. */}
                    <span
                      style={{
                        display: "inline-block",
                        maxWidth: 160,
                        overflowWrap: "anywhere",
                        fontSize: 11,
                        padding: "2px 8px",
                        borderRadius: 10,
                        background: status.bg,
                        color: status.color,
                      }}
                    >
                      {b.status}
                    </span>
                  </td>
                  <td
                    style={{
                      ...td,
                      color: "var(--text-secondary)",
                      fontSize: 11,
                      minWidth: 72,
                      overflowWrap: "anywhere",
                    }}
                  >
                    {b.milestone}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </section>
      {m.overview && <ReportSectionCard title="项目总览" editKey="overview" content={m.overview} edit={edit} />}
      {m.risks && <ReportSectionCard title="风险与阻塞" editKey="risks" content={risksText(m.risks)} edit={edit} />}
      {m.plans && <ReportSectionCard title="下周里程碑" editKey="plans" content={plansViewText(m.plans)} edit={edit} />}
    </div>
  );
}

const ACCENT = "#8B5CF6";

export function ExecutiveReport({ report, data, edit }: AiReportProps) {
  const m = readModules(report);
  const decisions = decisionsText(m);
  return (
    <div data-testid="ai-report-executive">
      {m.bottomLine && (
        <section
          style={{
            background: `${ACCENT}08`,
            border: `1px solid ${ACCENT}33`,
            borderRadius: 12,
            padding: 20,
            marginBottom: 16,
          }}
          aria-label="核心结论"
        >
          <EditableBody
            heading="💬 核心结论"
            label="核心结论"
            editKey="bottomLine"
            content={m.bottomLine}
            edit={edit}
            headingStyle={{ fontSize: 14, fontWeight: 700, color: ACCENT }}
            rowStyle={{ alignItems: "flex-start", marginBottom: 6 }}
          />
        </section>
      )}
      {m.decisions.length > 0 && (
        <section
          style={{
            background: "rgba(245,158,11,0.06)",
            border: "1px solid rgba(245,158,11,0.3)",
            borderRadius: 12,
            padding: 20,
            marginBottom: 16,
          }}
          aria-label="需要决策/协调"
        >
          <EditableBody
            heading="⚠️ 需要决策/协调"
            label="需要决策/协调"
            editKey="decisions"
            content={decisions}
            edit={edit}
            headingStyle={{ fontSize: 14, fontWeight: 700, color: "#d97706" }}
          />
        </section>
      )}
      {m.overview && <ReportSectionCard title="关键成果" editKey="overview" content={m.overview} edit={edit} />}
      {m.risks && <ReportSectionCard title="重大风险" editKey="risks" content={m.risks.summary} edit={edit} />}
      <TileRow marginBottom={16}>
        <StatTile value={`${num(data.stats?.overallProgress)}%`} label="完成率" color="#10b981" />
        <StatTile value={num(data.stats?.riskCount)} label="风险" color="#ef4444" />
        <StatTile value={count(data.planEntries)} label="下周计划" color={ACCENT} />
      </TileRow>
      {m.plans && <ReportSectionCard title="下周重点" editKey="plans" content={plansViewText(m.plans)} edit={edit} />}
    </div>
  );
}

// The renderer of a template id; any other id is the standard one.
export function AiReportBody(props: ProjectReportProps) {
  switch (props.template.id) {
    case "brief":
      return <BriefReport {...props} />;
    case "project":
      return <ProjectReport {...props} />;
    case "executive":
      return <ExecutiveReport {...props} />;
    default:
      return <StandardReport {...props} />;
  }
}
