// Record types shared by the store, the views and the sync wire format. A record
// is the same plain JSON object in memory, in local storage and on the wire.

export type EntryCategory = "progress" | "plan" | "risk";
export type EntryPriority = "normal" | "important";

export interface Entry {
  id: string;
  content: string;
  heading?: string;
  tags: string[];
  category: EntryCategory;
  progress: number;
  priority: EntryPriority;
  dueDate?: string;
  date: string;
  createdAt: number;
  // Absent on the sample entries and on records that were never changed.
  updatedAt?: number;
  order: number;
}

export interface Tag {
  id: string;
  name: string;
  color: string;
  categoryId: string;
  createdAt: number;
  updatedAt?: number;
}

export interface TagCategory {
  id: string;
  name: string;
  order: number;
  createdAt: number;
  updatedAt?: number;
}

// The views of the main layout; web/frame/viewRegistry.tsx gives each its title, icon and component.
export type ViewId = "weekly" | "timeline" | "templates" | "stats" | "settings" | "ai-report" | "gantt" | "tutorial";

// Both ends inclusive, compared as text.
export interface DateRange {
  start: string;
  end: string;
}

export interface SyncMeta {
  lastSyncAt: number | null;
  lastPushAt: number | null;
  serverUrl: string;
  deviceId: string;
  cardKey: string;
  token: string | null;
  wsConnected: boolean;
  // The server refused the token and a new login with the key failed: the
  // card shows the connect form again and says so.
  loginLost: boolean;
  // Records the server refused in this run; they stay here and are not sent again.
  refused: number;
}

export type TombstoneKind = "entry" | "tag" | "tagCategory";

export interface Tombstone {
  type: TombstoneKind;
  id: string;
  updatedAt: number;
}

export interface TagCount {
  name: string;
  color: string;
  count: number;
}

export interface BusiestDay {
  date: string;
  count: number;
}

export interface WeekStats {
  totalEntries: number;
  overallProgress: number;
  completedCount: number;
  inProgressCount: number;
  importantCount: number;
  riskCount: number;
  topTags: TagCount[];
  busiestDay: BusiestDay | null;
  tagDistribution: TagCount[];
}

export interface DayBreakdown {
  date: string;
  dayLabel: string;
  count: number;
  entries: Entry[];
}

export interface ReportData {
  period: DateRange;
  stats: WeekStats;
  progressEntries: Entry[];
  planEntries: Entry[];
  riskEntries: Entry[];
  tagDistribution: TagCount[];
  dailyBreakdown: DayBreakdown[];
}

export const CATEGORY_ORDER: readonly EntryCategory[] = Object.freeze(["progress", "plan", "risk"] as const);

export const CATEGORY_LABELS: Readonly<Record<EntryCategory, string>> = Object.freeze({
  progress: "本周进展",
  plan: "下周计划",
  risk: "风险/问题",
});

export interface CategoryColors {
  text: string;
  bg: string;
  border: string;
  dot: string;
}

export const CATEGORY_COLORS: Readonly<Record<EntryCategory, Readonly<CategoryColors>>> = Object.freeze({
  progress: Object.freeze({
    text: "#34d399",
    bg: "rgba(16,185,129,0.08)",
    border: "rgba(16,185,129,0.20)",
    dot: "#10b981",
  }),
  plan: Object.freeze({
    text: "#60a5fa",
    bg: "rgba(59,130,246,0.08)",
    border: "rgba(59,130,246,0.20)",
    dot: "#3b82f6",
  }),
  risk: Object.freeze({ text: "#f87171", bg: "rgba(239,68,68,0.08)", border: "rgba(239,68,68,0.20)", dot: "#ef4444" }),
});

function randomHexGroup(): string {
  let s = "";
  for (let i = 0; i < 4; i++) s += Math.floor(Math.random() * 16).toString(16);
  return s;
}

// Without a UUID source (an insecure context has no randomUUID) the id is
// "xxxx-xxxx-xxxx"; ids need to be unique, not unguessable.
export function fallbackId(): string {
  return `${randomHexGroup()}-${randomHexGroup()}-${randomHexGroup()}`;
}

export function newId(): string {
  const c = typeof globalThis.crypto === "object" ? globalThis.crypto : undefined;
  if (c && typeof c.randomUUID === "function") {
    try {
      return c.randomUUID();
    } catch {
      // falls through to the fallback form
    }
  }
  return fallbackId();
}
