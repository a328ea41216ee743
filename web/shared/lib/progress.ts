// The status scale of a progress value or average, shared by the rule-based and AI reports.

export type ProgressLevelKey = "ok" | "warn" | "block";

export interface ProgressLevel {
  label: string;
  cls: ProgressLevelKey;
  color: string;
  md: string;
}

const OK: ProgressLevel = { label: "正常", cls: "ok", color: "#22c55e", md: "✅ 正常" };
const WARN: ProgressLevel = { label: "关注", cls: "warn", color: "#f59e0b", md: "⚠️ 关注" };
const BLOCK: ProgressLevel = { label: "滞后", cls: "block", color: "#ef4444", md: "🔴 滞后" };

export function progressLevel(p: number): ProgressLevel {
  if (p >= 80) return OK;
  if (p >= 40) return WARN;
  return BLOCK;
}

// Nearest whole number, halves up (79.5 -> 80).
export function roundHalfUp(n: number): number {
  return Math.floor(n + 0.5);
}
