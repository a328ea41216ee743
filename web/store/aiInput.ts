// The user message of the AI report: the range's figures and entries as
// Markdown-like text, laid out for the chosen report template.
import { roundedMean } from "./stats";
import type { Entry, ReportData, Tag } from "./types";

export type TagMap = ReadonlyMap<string, Tag> | Readonly<Record<string, Tag>>;

const DEFAULT_GROUP_COLOR = "#6c8cff";
const UNNAMED_TAG = "未分类";

function lookup(map: TagMap, id: string): Tag | undefined {
  if (map instanceof Map) return (map as ReadonlyMap<string, Tag>).get(id);
  const rec = map as Readonly<Record<string, Tag>>;
  return Object.hasOwn(rec, id) ? rec[id] : undefined;
}

function entryText(e: Entry): string {
  return e.heading ? e.heading : e.content;
}

function entryLine(e: Entry, tags: TagMap): string {
  let line = "- ";
  if (e.priority === "important") line += "【重要】";
  line += entryText(e);
  const ids = e.tags;
  if (ids.length > 0) {
    line += " [";
    for (let i = 0; i < ids.length; i++) line += (i ? ", " : "") + (lookup(tags, ids[i])?.name || UNNAMED_TAG);
    line += "]";
  }
  if (e.progress > 0) line += ` (进度: ${e.progress}%)`;
  if (e.dueDate) line += ` 截止: ${e.dueDate}`;
  return line;
}

function header(data: ReportData): string[] {
  const s = data.stats;
  return [
    `## 时间范围: ${data.period.start} ~ ${data.period.end}`,
    `总条目: ${s.totalEntries}, 完成率: ${s.overallProgress}%, 重要: ${s.importantCount}, 风险: ${s.riskCount}`,
  ];
}

function standard(data: ReportData, tags: TagMap, out: string[]): void {
  const sections: [string, Entry[]][] = [
    ["本周进展", data.progressEntries],
    ["风险/问题", data.riskEntries],
    ["下周计划", data.planEntries],
  ];
  for (const [title, list] of sections) {
    if (list.length === 0) continue;
    out.push(`\n## ${title} (${list.length}条)`);
    for (const e of list) out.push(entryLine(e, tags));
  }
}

function brief(data: ReportData, tags: TagMap, out: string[]): void {
  const progress = data.progressEntries;
  if (progress.length > 0) {
    out.push("\n## 本周关键事项");
    for (const e of progress.slice(0, 5)) out.push(entryLine(e, tags));
    let important = 0;
    for (const e of progress) if (e.priority === "important") important++;
    if (important > 0) out.push(`\n重点标记: ${important} 项标记为重要`);
  }
  if (data.riskEntries.length > 0) {
    out.push("\n## 风险速报");
    for (const e of data.riskEntries) out.push(`- ${entryText(e)}`);
  }
}

function project(data: ReportData, tags: TagMap, out: string[]): void {
  const groups = new Map<string, { color: string; entries: Entry[] }>();
  const untagged: Entry[] = [];
  for (const list of [data.progressEntries, data.riskEntries, data.planEntries]) {
    for (const e of list) {
      if (e.tags.length === 0) untagged.push(e);
      for (const id of e.tags) {
        const tag = lookup(tags, id);
        if (!tag || !tag.name) continue;
        const group = groups.get(tag.name);
        if (group) group.entries.push(e);
        else groups.set(tag.name, { color: tag.color || DEFAULT_GROUP_COLOR, entries: [e] });
      }
    }
  }
  const ordered = [...groups].sort((a, b) => b[1].entries.length - a[1].entries.length);
  // An entry with several tags is written once per group: make its line once.
  const lines = new Map<Entry, string>();
  const lineOf = (e: Entry) => {
    let line = lines.get(e);
    if (line === undefined) lines.set(e, (line = entryLine(e, tags)));
    return line;
  };
  for (const [name, group] of ordered) {
    const sum = group.entries.reduce((acc, e) => acc + e.progress, 0);
    out.push(`\n## 项目: ${name} | 平均进度: ${roundedMean(sum, group.entries.length)}% | 颜色: ${group.color}`);
    for (const e of group.entries) out.push(lineOf(e));
  }
  if (untagged.length > 0) {
    out.push("\n## 未分类条目");
    for (const e of untagged) out.push(entryLine(e, tags));
  }
}

function executive(data: ReportData, tags: TagMap, out: string[]): void {
  const s = data.stats;
  const busiest = s.busiestDay;
  out.push(
    [
      "\n## 关键指标",
      `- 总完成率: ${s.overallProgress}%`,
      `- 重要事项: ${s.importantCount} 项`,
      `- 风险项: ${s.riskCount} 项`,
      `- 最忙日: ${busiest ? busiest.date : "N/A"} (${busiest ? busiest.count : 0}条)`,
    ].join("\n"),
  );
  out.push("\n## 标签分布");
  for (const t of s.tagDistribution) out.push(`- ${t.name}: ${t.count}条`);
  const importantProgress = data.progressEntries.filter((e) => e.priority === "important");
  if (importantProgress.length > 0) {
    out.push("\n## 重要进展");
    for (const e of importantProgress) out.push(entryLine(e, tags));
  }
  if (data.riskEntries.length > 0) {
    out.push("\n## 风险项 (需关注)");
    for (const e of data.riskEntries) out.push(entryLine(e, tags));
  }
  if (data.planEntries.length > 0) {
    out.push("\n## 下周关键事项");
    for (const e of data.planEntries) if (e.priority === "important") out.push(entryLine(e, tags));
  }
}

export function formatReportInput(data: ReportData, tags: TagMap, template: string): string {
  const out = header(data);
  if (template === "brief") brief(data, tags, out);
  else if (template === "project") project(data, tags, out);
  else if (template === "executive") executive(data, tags, out);
  else standard(data, tags, out);
  return out.join("\n");
}
