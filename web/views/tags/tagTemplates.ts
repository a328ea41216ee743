// Preset tag groups offered by the tag manager's import dialog.

export interface TagTemplate {
  name: string;
  color: string;
}

export interface TagTemplateGroup {
  catName: string;
  tags: TagTemplate[];
}

function group(catName: string, list: string): TagTemplateGroup {
  const tags = list
    .trim()
    .split("\n")
    .map((line) => {
      const cut = line.lastIndexOf(" ");
      return { name: line.slice(0, cut).trim(), color: line.slice(cut + 1).trim() };
    });
  return { catName, tags };
}

export const TAG_TEMPLATE_GROUPS: readonly TagTemplateGroup[] = [
  group(
    "🏢 通用·任务类型",
    `
需求分析 #6366f1
方案设计 #8b5cf6
开发实现 #3b82f6
测试验证 #06b6d4
代码审查 #0ea5e9
文档编写 #64748b
会议纪要 #94a3b8
客户沟通 #f59e0b
合同审核 #ef4444
采购申请 #f97316
数据报表 #10b981
培训学习 #84cc16
运维支持 #14b8a6
行政事务 #a1a1aa`,
  ),
  group(
    "📊 通用·工作阶段",
    `
待启动 #94a3b8
计划阶段 #6366f1
执行中 #3b82f6
待审批 #f59e0b
被阻塞 #ef4444
待验收 #06b6d4
已完成 #10b981
已归档 #a1a1aa`,
  ),
  group(
    "🚨 通用·优先级",
    `
🔴 P0·紧急 #ef4444
🟠 P1·高优先 #f97316
🟡 P2·中等 #f59e0b
🟢 P3·低优先 #10b981
⚪ 日常 #94a3b8`,
  ),
  group(
    "📄 通用·文档类型",
    `
周报 #6366f1
月报 #8b5cf6
方案 #3b82f6
报告 #f59e0b
会议纪要 #94a3b8
SOP #10b981
技术文档 #06b6d4
合同 #ef4444
邮件 #a1a1aa`,
  ),
  group(
    "💻 研发·任务",
    `
需求评审 #6366f1
技术设计 #8b5cf6
前端开发 #3b82f6
后端开发 #06b6d4
数据库 #0ea5e9
联调测试 #10b981
Bug修复 #ef4444
性能优化 #f59e0b
安全加固 #dc2626
上线发布 #84cc16
技术调研 #a78bfa
重构 #f97316`,
  ),
  group(
    "🔄 研发·敏捷",
    `
Epic #8b5cf6
Story #3b82f6
Task #6366f1
Bug #ef4444
Spike #f59e0b
Tech Debt #a1a1aa`,
  ),
  group(
    "🏭 生产制造·任务",
    `
生产计划 #6366f1
工单管理 #3b82f6
设备维护 #f59e0b
质量检验 #10b981
不合格品处理 #ef4444
物料接收 #06b6d4
库存盘点 #8b5cf6
工艺改善 #84cc16
安全管理 #dc2626
供应商管理 #f97316`,
  ),
  group(
    "🔧 工程·任务",
    `
工程变更 #f59e0b
BOM管理 #6366f1
图纸管理 #3b82f6
样品制作 #8b5cf6
试产验证 #06b6d4
量产转移 #10b981
工装夹具 #f97316
工艺文件 #94a3b8`,
  ),
  group(
    "💰 财务·任务",
    `
账务处理 #6366f1
费用报销 #10b981
应收应付 #3b82f6
月末结账 #ef4444
纳税申报 #dc2626
预算编制 #8b5cf6
财务分析 #f59e0b
审计配合 #f97316
资金管理 #06b6d4
合规报送 #a1a1aa`,
  ),
  group(
    "📈 市场·任务",
    `
市场调研 #6366f1
内容营销 #8b5cf6
活动策划 #f59e0b
社交媒体 #ec4899
SEO/SEM #3b82f6
品牌建设 #f97316
线索培育 #10b981
数据分析 #06b6d4`,
  ),
  group(
    "🤝 销售·任务",
    `
客户开发 #6366f1
客户拜访 #f59e0b
需求对接 #3b82f6
报价投标 #8b5cf6
合同签约 #ef4444
回款跟踪 #10b981
客户维护 #06b6d4
销售预测 #f97316`,
  ),
  group(
    "👥 人力资源·任务",
    `
招聘发布 #6366f1
简历筛选 #3b82f6
入职办理 #10b981
绩效考核 #f59e0b
薪酬核算 #ef4444
员工关系 #8b5cf6
培训发展 #06b6d4
制度建设 #94a3b8
组织发展 #f97316`,
  ),
  group(
    "🏗 建筑工程·任务",
    `
图纸会审 #6366f1
施工方案 #3b82f6
材料报验 #f59e0b
隐蔽验收 #ef4444
进度管理 #8b5cf6
安全管理 #dc2626
质量验收 #10b981
工程量确认 #06b6d4
竣工交付 #84cc16
资料归档 #a1a1aa`,
  ),
  group(
    "🎓 教育·任务",
    `
备课 #6366f1
授课 #3b82f6
作业批改 #f59e0b
考试管理 #ef4444
学情分析 #8b5cf6
教研活动 #10b981
家校沟通 #ec4899
教务管理 #94a3b8`,
  ),
  group(
    "🤝 咨询·任务",
    `
项目启动 #6366f1
数据收集 #3b82f6
方案设计 #8b5cf6
客户汇报 #f59e0b
落地实施 #10b981
项目收尾 #06b6d4
商务开发 #f97316
知识管理 #a1a1aa`,
  ),
];

// Positions of the groups ticked when the page loads.
export const DEFAULT_TEMPLATE_SELECTION: readonly number[] = [0, 1, 2, 3];

// Ticking appends at the end, so the import follows the order of ticking.
export function toggleSelection(selection: readonly number[], position: number): number[] {
  return selection.includes(position) ? selection.filter((p) => p !== position) : [...selection, position];
}

export interface ImportSnapshot {
  tagCategories: readonly { id: string; name: string; order: number }[];
  tags: readonly { name: string; categoryId: string }[];
}

// Each action answers whether its record was stored (a category its id, or null).
export interface ImportActions {
  addTagCategory(name: string): Promise<string | null>;
  addTag(name: string, color: string, categoryId: string): Promise<boolean>;
}

// Adds each chosen group's category (unless one of that exact name exists) and
// the tags that category lacks; nothing in the library is changed or removed.
// Existing tags are those of the snapshot, so a group's own tags never block each other.
// Stops at the first record that was not stored and answers false; what was
// stored before it stays, and a second import adds only what is missing.
export async function importTagGroups(
  selection: readonly number[],
  snapshot: ImportSnapshot,
  actions: ImportActions,
  groups: readonly TagTemplateGroup[] = TAG_TEMPLATE_GROUPS,
): Promise<boolean> {
  const byName = new Map<string, string>();
  // Ascending order, so the last of several same-named categories wins.
  for (const c of [...snapshot.tagCategories].sort((a, b) => a.order - b.order)) byName.set(c.name, c.id);
  const existing = snapshot.tags.map((t) => ({ name: t.name, categoryId: t.categoryId }));

  for (const position of selection) {
    const g = groups[position];
    if (!g) continue;
    let categoryId = byName.get(g.catName);
    if (categoryId === undefined) {
      const added = await actions.addTagCategory(g.catName);
      if (added === null) return false;
      categoryId = added;
      byName.set(g.catName, categoryId);
    }
    for (const t of g.tags) {
      if (existing.some((e) => e.name === t.name && e.categoryId === categoryId)) continue;
      if (!(await actions.addTag(t.name, t.color, categoryId))) return false;
    }
  }
  return true;
}
