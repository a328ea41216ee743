// A heavy user's history, generated the same way on every run: five years of
// working days with 5 to 10 entries each, texts of 50 to 600 Chinese
// characters, 150 tags in 8 categories; the newest entry first, as the store
// keeps them. Sizes are the newest N entries, so the current week is the same
// at every size. Also a Gantt plan of a given number of tasks.

// Wednesday noon in Shanghai.
export const NOW = new Date("2026-07-29T12:00:00+08:00");
export const TIMEZONE = "Asia/Shanghai";
export const TODAY = "2026-07-29";

// The program's local storage holds 5 MiB per origin, a text with any
// character above U+00FF costing 2 bytes a character. Room is left for the
// tags, the categories and the single keys.
export const STORAGE_BYTES = 5 * 1024 * 1024;
const RESERVED_BYTES = 96 * 1024;

const PHRASES = [
  "完成了月度盘点并提交财务部复核",
  "安排管理层周会议程，确认参会人员",
  "整理来访登记表，补录上周遗漏记录",
  "跟进合同扫描归档，剩余十二份待签字",
  "协调机房网络升级窗口，与运营商确认时间",
  "起草报销制度修订稿，征求各部门意见",
  "收集供应商评估表，汇总打分结果",
  "确认团建场地与预算，发出报名通知",
  "准备证照年检材料，核对有效期",
  "统计办公耗材领用情况，提出补货清单",
  "会议纪要已发出，待办事项分配到人",
  "处理员工入职手续，开通系统账号",
  "更新固定资产台账，标记待报废设备",
  "审核差旅申请单，退回两份信息不全的",
  "与物业沟通空调维修，预计周五完成",
  "梳理档案室目录，重新编排索引号",
  "培训新同事使用报销系统",
  "排查打印机故障，联系厂商上门",
  "编制下季度行政预算初稿",
  "组织消防演练，记录疏散用时",
];
const HEADINGS = ["月度盘点", "周会安排", "合同归档", "网络升级", "报销制度", "供应商评估", "团建", "证照年检"];
const COLORS = ["#ef4444", "#f97316", "#6366f1", "#10b981", "#ec4899", "#06b6d4", "#8b5cf6", "#f59e0b"];
const CATEGORIES = ["progress", "progress", "progress", "plan", "plan", "risk"];

function random(seed) {
  let s = seed;
  return () => (s = (s * 1103515245 + 12345) & 0x7fffffff) / 0x80000000;
}

// Calendar arithmetic on date texts, independent of the machine's zone.
function addDays(date, n) {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
}
function weekday(date) {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d)).getUTCDay();
}
// Local noon of a date in Shanghai (UTC+8, no summer time).
function noonOf(date) {
  const [y, m, d] = date.split("-").map(Number);
  return Date.UTC(y, m - 1, d, 4);
}

// Eight categories and `count` tags (150 for the heavy user) over them.
export function makeTags(count = 150) {
  const categories = Array.from({ length: 8 }, (_, i) => ({
    id: `cat-${i + 1}`,
    name: `分类${i + 1}`,
    order: i + 1,
    createdAt: i + 1,
    updatedAt: i + 1,
  }));
  const tags = Array.from({ length: count }, (_, i) => ({
    id: `tag-${i + 1}`,
    name: `项目${String(i + 1).padStart(3, "0")}`,
    color: COLORS[i % COLORS.length],
    categoryId: categories[i % categories.length].id,
    createdAt: i + 1,
    updatedAt: i + 1,
  }));
  return { categories, tags };
}

let cached = null;

// The whole five years, newest first.
export function history() {
  if (cached) return cached;
  const rand = random(20260729);
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const { tags } = makeTags();
  const entries = [];
  let n = 0;
  for (let back = 0; back < 5 * 365; back++) {
    const date = addDays(TODAY, -back);
    const wd = weekday(date);
    if (wd === 0 || wd === 6) continue;
    const perDay = 5 + Math.floor(rand() * 6);
    for (let k = 0; k < perDay; k++) {
      const length = 50 + Math.floor(rand() * 551);
      let content = "";
      while (content.length < length) content += pick(PHRASES) + (rand() < 0.2 ? "\n" : "，");
      content = content.slice(0, length);
      const category = pick(CATEGORIES);
      const tagIds = [...new Set(Array.from({ length: 1 + Math.floor(rand() * 3) }, () => pick(tags).id))];
      // Written during that working day, the latest first.
      const createdAt = noonOf(date) + (perDay - k) * 40 * 60_000;
      const e = {
        id: `h-${n++}`,
        content,
        tags: tagIds,
        category,
        progress: category === "progress" ? 20 + Math.floor(rand() * 17) * 5 : Math.floor(rand() * 11) * 5,
        priority: rand() < 0.15 ? "important" : "normal",
        date,
        createdAt,
        updatedAt: createdAt,
        order: 0,
      };
      if (rand() < 0.4) e.heading = pick(HEADINGS);
      if (category === "plan" && rand() < 0.6) e.dueDate = addDays(date, 3 + Math.floor(rand() * 20));
      entries.push(e);
    }
  }
  cached = entries;
  return entries;
}

// A typical entry of a user who writes things down properly: 100 to 800
// Chinese characters, two or three tags, a heading. `n` entries, newest first,
// eight a working day back from today.
export function typicalEntries(n, { seed = 42 } = {}) {
  const rand = random(seed);
  const pick = (list) => list[Math.floor(rand() * list.length)];
  // Ids of the length the program gives (random UUIDs), the same on every run.
  const hex = (k) => Array.from({ length: k }, () => Math.floor(rand() * 16).toString(16)).join("");
  const uuid = () => `${hex(8)}-${hex(4)}-4${hex(3)}-a${hex(3)}-${hex(12)}`;
  const { tags } = makeTags();
  const entries = [];
  let date = TODAY;
  for (let i = 0; i < n; i++) {
    if (i > 0 && i % 8 === 0) {
      date = addDays(date, -1);
      while (weekday(date) === 0 || weekday(date) === 6) date = addDays(date, -1);
    }
    const length = 100 + Math.floor(rand() * 701);
    let content = "";
    while (content.length < length) content += pick(PHRASES) + (rand() < 0.2 ? "\n" : "，");
    const category = pick(CATEGORIES);
    const tagIds = new Set();
    const want = 2 + Math.floor(rand() * 2);
    while (tagIds.size < want) tagIds.add(pick(tags).id);
    const createdAt = noonOf(date) - (i % 8) * 40 * 60_000;
    entries.push({
      id: uuid(),
      content: content.slice(0, length),
      heading: pick(HEADINGS),
      tags: [...tagIds],
      category,
      progress: Math.floor(rand() * 21) * 5,
      priority: rand() < 0.15 ? "important" : "normal",
      date,
      createdAt,
      updatedAt: createdAt,
      order: 0,
    });
  }
  return entries;
}

// Local storage's cost of a text, as WebKit counts: 1 byte a character when
// none lies above U+00FF, else 2.
const bytesOf = (text) => ([...text].some((c) => c.codePointAt(0) > 0xff) ? 2 : 1) * text.length;

// The most entries whose stored list fits the program's storage beside the tags.
export function maxFit() {
  const all = history();
  const { tags, categories } = makeTags();
  const budget = STORAGE_BYTES - RESERVED_BYTES - bytesOf(JSON.stringify(tags)) - bytesOf(JSON.stringify(categories));
  let chars = 2; // the brackets
  let n = 0;
  for (const e of all) {
    const next = chars + JSON.stringify(e).length + (n ? 1 : 0);
    if (2 * next > budget) break;
    chars = next;
    n++;
  }
  return n;
}

// The local-storage items of a profile that has passed its first start with
// the newest `count` entries.
export function profileItems(count) {
  const { tags, categories } = makeTags();
  return {
    "sw-version": "7",
    "sw-privacy-consent": "true",
    "sw-categories": JSON.stringify(categories),
    "sw-tags": JSON.stringify(tags),
    "sw-entries": JSON.stringify(history().slice(0, count)),
  };
}

// A plan of `count` tasks in projects of 25, spread over the year around today.
export function ganttItems(count) {
  const rand = random(7);
  const projects = [];
  const tasks = [];
  const statuses = ["pending", "in-progress", "done", "blocked"];
  for (let i = 0; i < count; i++) {
    if (i % 25 === 0) {
      const p = projects.length;
      projects.push({
        id: `gp-${p}`,
        name: `项目 ${p + 1}`,
        color: COLORS[p % COLORS.length],
        workspaceId: "",
        order: p,
        collapsed: false,
        createdAt: p,
      });
    }
    const start = addDays(TODAY, Math.floor(rand() * 330) - 180);
    tasks.push({
      id: `gt-${i}`,
      projectId: projects[projects.length - 1].id,
      name: `任务 ${i + 1} ${PHRASES[i % PHRASES.length].slice(0, 8)}`,
      startDate: start,
      endDate: addDays(start, 2 + Math.floor(rand() * 30)),
      progress: Math.floor(rand() * 11) * 10,
      status: statuses[i % 4],
      order: i,
      createdAt: i,
    });
  }
  return {
    "sw-gantt-workspaces": "[]",
    "sw-gantt-projects": JSON.stringify(projects),
    "sw-gantt-tasks": JSON.stringify(tasks),
  };
}
