// The AI report as the renderers read it. The model's answer has no guaranteed
// shape, so every field is read defensively: wrong types read as absent or empty,
// board colours and percentages are checked before they can reach a style.
import { clampProgress } from "../../store/recordRepair";
import { safeColor } from "../../shared/lib/safeValues";

export interface AiReport {
  template: string;
  modules?: unknown;
  generatedAt?: number;
}

export interface ProgressModule {
  summary: string;
  highlights: string[];
}

export interface RiskItem {
  entry: string;
  impact: string;
  suggestion: string;
}

export interface RisksModule {
  summary: string;
  items: RiskItem[];
}

export interface PlansModule {
  summary: string;
  priorities: string[];
}

export interface ProjectBoard {
  tagName: string;
  // Always "#rrggbb".
  color: string;
  // Always a whole number in 0..100.
  progress: number;
  status: string;
  milestone: string;
  summary: string;
}

export interface AiReportModules {
  overview?: string;
  progress?: ProgressModule;
  risks?: RisksModule;
  plans?: PlansModule;
  statsComment?: string;
  unifiedSummary?: string;
  riskAlerts: string[];
  // Absent when the answer holds no list there; an empty list stays empty.
  projectBoards?: ProjectBoard[];
  bottomLine?: string;
  decisions: string[];
}

type Obj = Record<string, unknown>;

const isObject = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

// Own members only: a key such as "__proto__" or "constructor" must not read the prototype.
function member(o: unknown, key: string): unknown {
  return isObject(o) && Object.hasOwn(o, key) ? o[key] : undefined;
}

// Texts stay texts; numbers and flags are shown as written; anything else is empty.
export function textOf(v: unknown): string {
  if (typeof v === "string") return v;
  if ((typeof v === "number" && Number.isFinite(v)) || typeof v === "boolean") return String(v);
  return "";
}

function presentText(v: unknown): string | undefined {
  return typeof v === "string" && v !== "" ? v : undefined;
}

function textList(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  const out: string[] = [];
  for (const item of v) if (typeof item === "string" || typeof item === "number") out.push(textOf(item));
  return out;
}

function riskItem(v: unknown): RiskItem {
  // A bare text is the risk itself.
  if (typeof v === "string") return { entry: v, impact: "", suggestion: "" };
  return {
    entry: textOf(member(v, "entry")),
    impact: textOf(member(v, "impact")),
    suggestion: textOf(member(v, "suggestion")),
  };
}

function board(v: unknown): ProjectBoard {
  return {
    tagName: textOf(member(v, "tagName")),
    color: safeColor(member(v, "color")),
    progress: clampProgress(member(v, "progress")),
    status: textOf(member(v, "status")),
    milestone: textOf(member(v, "milestone")),
    summary: textOf(member(v, "summary")),
  };
}

const present = (v: unknown) => v !== undefined && v !== null;

export function readModules(report: AiReport | null | undefined): AiReportModules {
  const m = isObject(report) ? member(report, "modules") : undefined;
  const progress = member(m, "progress");
  const risks = member(m, "risks");
  const plans = member(m, "plans");
  const boards = member(m, "projectBoards");
  return {
    overview: presentText(member(m, "overview")),
    progress: present(progress)
      ? { summary: textOf(member(progress, "summary")), highlights: textList(member(progress, "highlights")) }
      : undefined,
    risks: present(risks)
      ? {
          summary: textOf(member(risks, "summary")),
          items: Array.isArray(member(risks, "items")) ? (member(risks, "items") as unknown[]).map(riskItem) : [],
        }
      : undefined,
    plans: present(plans)
      ? { summary: textOf(member(plans, "summary")), priorities: textList(member(plans, "priorities")) }
      : undefined,
    statsComment: presentText(member(m, "statsComment")),
    unifiedSummary: presentText(member(m, "unifiedSummary")),
    riskAlerts: textList(member(m, "riskAlerts")),
    // An item that is no object is no board.
    projectBoards: Array.isArray(boards) ? boards.filter(isObject).map(board) : undefined,
    bottomLine: presentText(member(m, "bottomLine")),
    decisions: textList(member(m, "decisions")),
  };
}

// Takes the parsed answer of a generation: anything but an object is no report.
export function toAiReport(value: unknown): AiReport {
  if (!isObject(value)) throw new Error("AI 返回的报告格式无效");
  return {
    template: textOf(value.template),
    modules: member(value, "modules"),
    generatedAt: typeof value.generatedAt === "number" ? value.generatedAt : undefined,
  };
}
