// The sample plan: five projects and 27 tasks around today.
import { todayString } from "../../store/dates";
import { shiftDate } from "./chart";
import {
  getGanttProjects,
  getGanttTasks,
  newGanttProject,
  newGanttTask,
  PROJECTS_KEY,
  saveGanttProjects,
  saveGanttTasks,
  storedCount,
  TASKS_KEY,
  type GanttProject,
  type GanttTask,
  type GanttTaskStatus,
} from "./records";

export const sampleDate = (n: number): string => shiftDate(todayString(), n);

const PROJECTS: readonly [string, string][] = [
  ["产品规划", "#6366f1"],
  ["UI/UX 设计", "#ec4899"],
  ["前端开发", "#3b82f6"],
  ["后端开发", "#22c55e"],
  ["测试与发布", "#f97316"],
];

// project number, name, start, end (days from today), progress, status, notes
type SampleTask = [number, string, number, number, number, GanttTaskStatus, string?];

const TASKS: readonly SampleTask[] = [
  [1, "市场调研与竞品分析", -28, -16, 100, "done"],
  [1, "产品需求文档 (PRD)", -22, -8, 100, "done", "含功能列表、用户故事、验收标准"],
  [1, "技术方案评审", -12, -3, 100, "done"],
  [1, "产品路线图制定", -6, 4, 80, "in-progress", "Q3-Q4 路线图待最终确认"],
  [1, "合规与法务审查", 2, 14, 10, "pending", "等待法务部门排期"],
  [2, "设计系统搭建 (Design Token)", -18, -8, 100, "done"],
  [2, "核心页面线框图", -14, -4, 100, "done", "首页、工作台、设置页"],
  [2, "高保真原型设计", -6, 5, 75, "in-progress", "已完成 6/8 个主要页面"],
  [2, "用户可用性测试", 3, 12, 0, "pending", "招募 8 名测试用户"],
  [2, "动效与微交互规范", 8, 18, 0, "pending"],
  [3, "项目脚手架与 CI/CD", -10, -2, 100, "done", "Vite + React + TypeScript"],
  [3, "组件库开发 (Button/Form/Table)", -5, 8, 60, "in-progress", "已完成 15/25 个组件"],
  [3, "首页与工作台页面", 2, 16, 0, "pending"],
  [3, "状态管理 (Zustand)", -3, 3, 90, "in-progress"],
  [3, "路由与权限控制", 5, 14, 0, "pending"],
  [3, "API 对接与数据层", 10, 22, 0, "pending", "依赖后端接口完成"],
  [4, "数据库设计与 ER 图", -16, -6, 100, "done", "PostgreSQL 主库 + Redis 缓存"],
  [4, "用户认证 (OAuth 2.0 + JWT)", -8, -1, 100, "done"],
  [4, "核心业务 API", -4, 10, 55, "in-progress", "已完成用户/订单/商品模块"],
  [4, "消息队列与异步任务", 3, 15, 0, "pending", "RabbitMQ 集成"],
  [4, "文件存储 (OSS)", 6, 12, 0, "pending"],
  [4, "API 文档与网关配置", 8, 18, 0, "pending"],
  [5, "测试计划与用例编写", -2, 6, 40, "in-progress", "已编写 60+ 条用例"],
  [5, "集成测试与 E2E", 7, 20, 0, "pending", "Playwright + Cypress"],
  [5, "性能与压力测试", 14, 24, 0, "pending"],
  [5, "安全审计与渗透测试", 18, 26, 0, "pending"],
  [5, "灰度发布与监控上线", 22, 30, 0, "pending", "10% → 50% → 100% 逐步放量"],
];

// Without force the sample fills only an empty planner. Stored text that does
// not read as a list is not replaced by it either: that data stays until the
// user's own next edit, and is kept aside then. Each list is written once.
export async function seedGanttSample(force = false): Promise<void> {
  if (!force && (storedCount(PROJECTS_KEY) !== 0 || storedCount(TASKS_KEY) !== 0)) return;
  // Reading notes a text that is no list, so that the write keeps it aside.
  getGanttProjects();
  getGanttTasks();
  const projects: GanttProject[] = [];
  for (const [name, color] of PROJECTS) projects.push(newGanttProject(projects, name, color));
  const tasks: GanttTask[] = [];
  for (const [project, name, start, end, progress, status, notes] of TASKS) {
    const fields = { name, startDate: sampleDate(start), endDate: sampleDate(end), progress, status, notes };
    tasks.push(newGanttTask(tasks, { projectId: projects[project - 1].id, ...fields }));
  }
  await saveGanttProjects(projects);
  await saveGanttTasks(tasks);
}
