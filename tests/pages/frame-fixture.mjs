// @ts-check
// Records shared by the frame's page tests. "Now" is Wednesday 2025-12-31 at
// noon in Shanghai, so the current week is 2025-12-29 .. 2026-01-04.
export const NOW = new Date("2025-12-31T12:00:00+08:00");
export const TIMEZONE = "Asia/Shanghai";

// An entry of that day, made at that time, with its other fields at their
// plainest; `over` changes any of them.
/** @param {string} date @param {number} at */
export const entryOf =
  (date, at) =>
  (/** @type {string} */ id, /** @type {string} */ content, /** @type {Record<string, unknown>} */ over = {}) => ({
    id,
    content,
    tags: /** @type {string[]} */ ([]),
    category: "progress",
    progress: 0,
    priority: "normal",
    date,
    createdAt: at,
    updatedAt: at,
    order: 0,
    ...over,
  });

/**
 * @param {string} id @param {string} content @param {string[]} tags @param {string} category
 * @param {number} progress @param {string} date @param {number} createdAt
 */
export const entry = (id, content, tags, category, progress, date, createdAt) =>
  entryOf(date, createdAt)(id, content, { tags, category, progress });

export const CATEGORIES = [
  { id: "c1", name: "项目", order: 1, createdAt: 1, updatedAt: 1 },
  { id: "c2", name: "日常", order: 2, createdAt: 2, updatedAt: 2 },
];

export const TAGS = [
  { id: "t1", name: "周报系统", color: "#6c8cff", categoryId: "c1", createdAt: 1, updatedAt: 1 },
  { id: "t2", name: "客户", color: "#10b981", categoryId: "c1", createdAt: 2, updatedAt: 2 },
  { id: "t3", name: "会议", color: "#f59e0b", categoryId: "c2", createdAt: 3, updatedAt: 3 },
];

// This week: e1, e2, e4. Done: e1, e3. In progress: e2. Blocked (risk): e3.
export const ENTRIES = [
  entry("e4", "下周客户拜访", ["t2", "t1"], "plan", 0, "2026-01-02", 1767000400000),
  entry("e2", "Review the review notes\nsecond line", ["t2"], "progress", 50, "2025-12-31", 1767000300000),
  entry("e1", "完成周报系统 (v2) 评审", ["t1"], "progress", 100, "2025-12-30", 1767000200000),
  entry("e3", "季度会议准备", ["t3"], "risk", 100, "2025-12-15", 1767000100000),
];

export const SEED = {
  "sw-version": "7",
  "sw-categories": CATEGORIES,
  "sw-tags": TAGS,
  "sw-entries": ENTRIES,
};
