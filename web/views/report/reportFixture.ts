// A small week of records shared by the report tests.
import { entryOf as entry } from "../../store/entryFixture";
import type { Entry, Tag } from "../../store/types";

export const TAGS: Tag[] = [
  { id: "t1", name: "前端", color: "#ef4444", categoryId: "cat-1", createdAt: 1, updatedAt: 1 },
  { id: "t2", name: "后端", color: "#3b82f6", categoryId: "cat-1", createdAt: 2, updatedAt: 2 },
];

export { entry };

export const WEEK: Entry[] = [
  entry({
    id: "e1",
    heading: "登录页",
    content: "完成表单\n接入接口",
    tags: ["t1"],
    progress: 100,
    priority: "important",
    date: "2026-07-21",
    createdAt: 1,
  }),
  entry({ id: "e2", content: "修复 <bug> & 测试", tags: ["t1", "t2"], progress: 60, date: "2026-07-22", createdAt: 2 }),
  entry({
    id: "e3",
    category: "risk",
    content: "服务器不稳定",
    tags: ["ghost"],
    priority: "important",
    date: "2026-07-22",
    createdAt: 3,
  }),
  entry({
    id: "e4",
    category: "plan",
    content: "上线",
    tags: ["t2"],
    dueDate: "2026-07-31",
    date: "2026-07-23",
    createdAt: 4,
  }),
  entry({ id: "e5", category: "plan", content: "评审", priority: "important", date: "2026-07-20", createdAt: 5 }),
  entry({ id: "out", content: "下一周的", tags: ["t1"], date: "2026-07-27", createdAt: 6 }),
];
