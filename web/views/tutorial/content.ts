// The tutorial's fixed content: eight scenes in the order of a working week,
// the shortcut table and the questions and answers.

export type StepType = "click" | "input" | "drag" | "keyboard" | "result" | "tip";

export interface StepTypeStyle {
  label: string;
  color: string;
  bg: string;
}

// Insertion order is the legend's order.
export const STEP_TYPES: Readonly<Record<StepType, StepTypeStyle>> = {
  click: { label: "点击", color: "#F59E0B", bg: "#fef3c7" },
  input: { label: "输入", color: "#3B82F6", bg: "#eff6ff" },
  drag: { label: "拖拽", color: "#8B5CF6", bg: "#f5f3ff" },
  keyboard: { label: "快捷键", color: "#6366F1", bg: "#eef2ff" },
  result: { label: "结果", color: "#10B981", bg: "#ecfdf5" },
  tip: { label: "提示", color: "#EF4444", bg: "#fef2f2" },
};

// The screenshots shipped under /tutorial/.
export const SCREENSHOTS = [
  "s01-quick-entry.png",
  "s01-weekly-table.png",
  "s02-quick-entry-plan.png",
  "s02-tag-picker.png",
  "s03-timeline.png",
  "s03-edit-mode.png",
  "s04-template-engine.png",
  "s04-export-dialog.png",
  "s05-ai-report.png",
  "s05-ai-edit.png",
  "s06-gantt.png",
  "s06-gantt-project-modal.png",
  "s06-gantt-task-modal.png",
  "s07-stats.png",
  "s08-settings.png",
] as const;

export type ScreenshotName = (typeof SCREENSHOTS)[number];

export const SCREENSHOT_BASE = "/tutorial/";

export interface TutorialStep {
  num: number;
  type: StepType;
  action: string;
  screenshot?: ScreenshotName;
  // Not shown: how the screenshot is marked up, and the demo animation of the step.
  annotationHint: string;
  demoGif?: string;
}

export interface TutorialScene {
  id: string;
  title: string;
  subtitle: string;
  icon: string;
  description: string;
  steps: TutorialStep[];
  // Not shown: the scene's first screenshot and its social-media post.
  heroScreenshot: ScreenshotName;
  xhsTitle: string;
  xhsBody: string;
}

export const TUTORIAL_SCENES: readonly TutorialScene[] = [
  {
    id: "quickstart",
    title: "3分钟快速上手",
    subtitle: "第一次使用？跟着做，马上就会",
    icon: "🚀",
    description: [
      "欢迎使用Scribwell！本教程将在3分钟内带你完成第一次工作记录。",
      'Scribwell的核心理念是"随时记录，一键汇报"。你只需要在日常工作中随手记录工作事项，到周五就能自动生成一份结构清晰的周报。',
      "我们从最简单的操作开始——打开快捷录入，写下你的第一条工作记录。",
    ].join("\n\n"),
    heroScreenshot: "s01-quick-entry.png",
    xhsTitle: "写周报只要3分钟？这个小工具我真的离不开了",
    xhsBody:
      "以前每到周五就头大，现在每天随手记一句，周五一键出周报。\n第一步：Ctrl+Shift+N 打开快捷录入，写下今天做了什么，完事！\n#周报神器 #效率工具 #打工人必备 #职场干货",
    steps: [
      {
        num: 1,
        type: "keyboard",
        action: "按下 Ctrl+Shift+N 打开快捷录入弹窗（默认快捷键，也可以点击时间线上方的「＋ 添加条目」按钮）",
        screenshot: "s01-quick-entry.png",
        annotationHint: "①圈出快捷录入弹窗标题，②圈出分类栏，③圈出内容输入框，④圈出保存按钮",
        demoGif: "01-打开快捷录入.gif",
      },
      {
        num: 2,
        type: "click",
        action: "在分类栏选择「本周进展」（绿色标签）",
        annotationHint: "分类栏中「本周进展」加红框",
      },
      {
        num: 3,
        type: "input",
        action: "在内容框中写下工作事项，支持 Markdown：# 标题、**加粗**、- 列表都可以用",
        annotationHint: "内容框旁标注 Markdown 示例",
        demoGif: "02-快捷录入.gif",
      },
      { num: 4, type: "keyboard", action: "按 Ctrl+Enter 或点击「保存」按钮", annotationHint: "保存按钮加红圈" },
      {
        num: 5,
        type: "click",
        action: "在侧边栏点击「周报总览」，查看刚录入的条目已出现在矩阵表格中",
        screenshot: "s01-weekly-table.png",
        annotationHint: "①侧边栏「周报总览」，②矩阵中新条目所在的单元格",
      },
    ],
  },
  {
    id: "weekly-plan",
    title: "周一早上 · 规划本周工作",
    subtitle: "制定周计划，明确本周重点任务",
    icon: "📋",
    description: [
      "周一早上是规划一周的最好时机。把本周要完成的任务逐条记录下来，分类选择「下周计划」，让每一件事都有据可查。",
      "每条计划可以设置优先级（普通或重要）、截止日期、所属项目标签和预期进度。到了周五，这些计划会自动汇总进周报的计划部分，和实际进展一一对照。",
      "小提示：给任务打上「项目」「日常事务」之类的标签，周报和统计就能按项目分组，一眼看出时间花在了哪里。",
    ].join("\n\n"),
    heroScreenshot: "s02-quick-entry-plan.png",
    xhsTitle: "周一10分钟做完周计划，整周都不慌",
    xhsBody:
      "周一早上打开快捷录入，分类选「下周计划」，重要任务标红、设好截止日期，再打上项目标签。\n周五写周报时计划和进展自动对照，领导一看就懂。\n#周计划 #时间管理 #职场效率 #周报",
    steps: [
      {
        num: 1,
        type: "click",
        action: "打开快捷录入（Ctrl+Shift+N）",
        screenshot: "s02-quick-entry-plan.png",
        annotationHint: "①分类「下周计划」，②优先级「重要」，③日期，④标签栏",
      },
      { num: 2, type: "click", action: "分类选择「下周计划」（蓝色标签）", annotationHint: "「下周计划」加红框" },
      {
        num: 3,
        type: "input",
        action: "输入计划事项，例如：完成Q3预算初稿并提交财务审核，周四前完成",
        annotationHint: "内容框中的示例文字",
      },
      {
        num: 4,
        type: "click",
        action: "优先级选择「重要」，并选好截止日期",
        annotationHint: "优先级按钮与截止日期加红圈",
      },
      {
        num: 5,
        type: "click",
        action: "点击「选择标签」→ 弹出标签选择器",
        screenshot: "s02-tag-picker.png",
        annotationHint: "①分类页签，②勾选的标签，③确定按钮",
        demoGif: "03-选择标签.gif",
      },
      {
        num: 6,
        type: "click",
        action: "在标签选择器中切换分类页签，勾选需要的标签后点击确定",
        annotationHint: "页签与确定按钮",
      },
      { num: 7, type: "click", action: "点击「保存」，这条计划就记下来了", annotationHint: "保存按钮加红圈" },
    ],
  },
  {
    id: "daily-log",
    title: "每日工作 · 快速记录与进度更新",
    subtitle: "随时记录，动态更新，不再遗漏任何工作事项",
    icon: "📝",
    description: [
      "时间线视图按日期列出你的全部工作记录，最新的一天排在最上面，用周切换按钮可以翻看前后几周。",
      "每条记录都可以随时编辑：更新进度、补充内容、调整标签和优先级，改完立即保存。",
      "进度条从 0% 拖到 100%，还有 0%、25%、50%、75%、100% 五个快捷按钮，一键设定完成度。",
    ].join("\n\n"),
    heroScreenshot: "s03-timeline.png",
    xhsTitle: "每天30秒记录工作，再也不怕忘了做过什么",
    xhsBody:
      "时间线按天排好所有记录，进度随时拖一拖就更新。\n周五回头看，一周做了什么清清楚楚。\n#工作记录 #时间线 #自律打卡 #效率工具",
    steps: [
      {
        num: 1,
        type: "click",
        action: "在侧边栏点击「时间线」切换到时间线视图",
        screenshot: "s03-timeline.png",
        annotationHint: "①侧边栏「时间线」，②日期分组，③添加记录按钮",
      },
      {
        num: 2,
        type: "click",
        action: "在某一天下方点击虚线框「+ 添加记录」，展开当天的录入表单",
        annotationHint: "虚线添加按钮加红框",
      },
      { num: 3, type: "input", action: "输入工作内容，并拖动进度条到当前完成度", annotationHint: "内容框与进度条" },
      { num: 4, type: "click", action: "点击保存，新记录立即出现在这一天下面", annotationHint: "保存按钮与新条目" },
      {
        num: 5,
        type: "click",
        action: "点击已有条目右侧的「编辑」按钮，进入编辑模式",
        screenshot: "s03-edit-mode.png",
        annotationHint: "①分类，②小标题、优先级与截止日期，③内容，④进度条与快捷按钮",
        demoGif: "04-编辑条目.gif",
      },
      {
        num: 6,
        type: "click",
        action: "在编辑模式中可以修改分类、小标题、内容、优先级、截止日期、标签和进度，改完点击保存",
        annotationHint: "编辑器各字段依次编号",
      },
      {
        num: 7,
        type: "tip",
        action: "小技巧：进度条的 0%/25%/50%/75%/100% 快捷按钮可以一键设定完成度",
        annotationHint: "进度快捷按钮加红框",
      },
    ],
  },
  {
    id: "generate-report",
    title: "周五下午 · 生成并导出周报",
    subtitle: "一键汇总本周工作，5种格式随心导出",
    icon: "📄",
    description: [
      "到了周五，打开「生成周报」，本周的记录已经按进展、风险、计划整理好了，右侧实时预览周报的样子。",
      "想改几个字？切换到 Markdown 编辑，直接修改文本，预览同步更新。",
      "导出按用途选择：Word 适合正式汇报，PDF 适合打印存档，PNG 长图适合手机查看，HTML 适合粘贴到邮件或文档平台，Markdown 适合继续编辑。",
    ].join("\n\n"),
    heroScreenshot: "s04-template-engine.png",
    xhsTitle: "周五下午，周报一键生成还能导出Word",
    xhsBody:
      "本周记录自动整理成四大模块，实时预览，Markdown 随手改。\nWord、PDF、长图、HTML 想要哪种导哪种。\n#周报模板 #Word技巧 #打工人 #效率神器",
    steps: [
      {
        num: 1,
        type: "click",
        action: "在侧边栏点击「生成周报」切换到模板引擎视图",
        screenshot: "s04-template-engine.png",
        annotationHint: "①侧边栏「生成周报」，②时间范围，③标签筛选，④实时预览",
      },
      { num: 2, type: "click", action: "选择时间范围：本周、上周，或自定义起止日期", annotationHint: "时间范围按钮组" },
      { num: 3, type: "click", action: "需要时用标签筛选，只汇总某个项目的记录", annotationHint: "标签筛选下拉框" },
      {
        num: 4,
        type: "click",
        action: "检查实时预览；点击「编辑 Markdown」可以直接修改周报文字",
        annotationHint: "预览与编辑按钮",
      },
      {
        num: 5,
        type: "click",
        action: "点击页面顶部任一导出卡片（或右上角「导出周报」），打开导出对话框",
        screenshot: "s04-export-dialog.png",
        annotationHint: "①Word 文档，②PDF，③竖版图片，④复制 HTML 源码",
        demoGif: "05-导出周报.gif",
      },
      {
        num: 6,
        type: "click",
        action: "在导出对话框中选择格式：Word、PDF、PNG 图片或复制 HTML",
        annotationHint: "格式选项加红框",
      },
      {
        num: 7,
        type: "result",
        action: "下载的 Word 文档保留表格和颜色，可以直接作为邮件附件汇报",
        annotationHint: "Word 中打开的效果",
      },
    ],
  },
  {
    id: "ai-report",
    title: "AI 智能写周报 · 4种模板任选",
    subtitle: "AI 帮你分析数据、总结亮点、发现风险",
    icon: "🤖",
    description: [
      "在设置中配置好 AI 服务（接口地址、API Key 和模型）后，一键就能让 AI 根据本周记录写出完整周报。",
      "标准模板：概览、进展、风险、计划、数据一应俱全，适合常规周报。\n精简模板：几行字说清重点，适合快速同步。\n项目模板：按项目分组汇报进度，适合多项目并行。\n管理层模板：突出关键指标和风险，适合向上汇报。",
      "AI 生成的每个模块都可以单独编辑，改到满意再导出。",
    ].join("\n\n"),
    heroScreenshot: "s05-ai-report.png",
    xhsTitle: "让AI帮我写周报，4种模板总有一款适合你",
    xhsBody:
      "选好时间范围和模板，点一下生成，AI 自动总结亮点、发现风险、规划下周。\n每个模块都能改，改完一键导出。\n#AI写周报 #AI工具 #职场AI #周报",
    steps: [
      {
        num: 1,
        type: "click",
        action: "在侧边栏点击「AI 周报」切换到 AI 周报视图",
        screenshot: "s05-ai-report.png",
        annotationHint: "①侧边栏「AI 周报」，②周范围，③模板，④已加载数据，⑤一键生成",
      },
      {
        num: 2,
        type: "click",
        action: "选择周报的时间范围，再选一个模板（标准、精简、项目或管理层）",
        annotationHint: "时间范围与模板卡片",
      },
      {
        num: 3,
        type: "click",
        action: "查看数据摘要卡片，确认本周记录数、完成率和风险数",
        annotationHint: "摘要卡片加红框",
      },
      {
        num: 4,
        type: "click",
        action: "点击生成按钮，稍等约 10 到 30 秒",
        annotationHint: "生成按钮与加载状态",
        demoGif: "06-AI生成.gif",
      },
      {
        num: 5,
        type: "result",
        action: "查看 AI 生成的报告——标准模板包含：概览、进展、风险、计划、数据统计5个模块",
        annotationHint: "五个模块依次编号",
      },
      {
        num: 6,
        type: "click",
        action: "点击模块右上角的编辑按钮修改内容，改完点击完成",
        screenshot: "s05-ai-edit.png",
        annotationHint: "①模块编辑框，②完成按钮",
      },
      { num: 7, type: "click", action: "点击导出，在导出对话框中保存为 Word、PDF 或图片", annotationHint: "导出按钮" },
    ],
  },
  {
    id: "gantt",
    title: "甘特图 · 项目进度可视化",
    subtitle: "多项目管理、任务排期、进度一目了然",
    icon: "📊",
    description: [
      "甘特图用工作区把不同的项目群分开，每个工作区里可以建多个项目，每个项目下排列任务。",
      "任务有开始和结束日期、进度、状态（未开始、进行中、已完成、阻塞）和备注。时间轴可以按年、月、周、日四种刻度显示，并能在 0.5x 到 2x 之间缩放。",
      "鼠标悬停在任务条上查看详情，双击任务条直接编辑；排好的计划可以一键导出为 PDF。",
    ].join("\n\n"),
    heroScreenshot: "s06-gantt.png",
    xhsTitle: "不用学Project，这个甘特图5分钟上手",
    xhsBody:
      "工作区分项目群，任务拖好日期、填好进度，延期的自动标红。\n年/月/周/日四种刻度随便切，还能一键导出 PDF。\n#甘特图 #项目管理 #PM日常 #效率工具",
    steps: [
      {
        num: 1,
        type: "click",
        action: "在侧边栏点击「甘特图」切换到甘特图视图",
        screenshot: "s06-gantt.png",
        annotationHint: "①侧边栏「甘特图」，②工作区输入框，③时间刻度，④任务条",
      },
      {
        num: 2,
        type: "input",
        action: "在工具栏的工作区输入框中输入名称 → 按回车创建工作区",
        annotationHint: "工作区输入框",
      },
      {
        num: 3,
        type: "click",
        action: "点击新建项目，在项目对话框中填写项目名称并选择颜色",
        screenshot: "s06-gantt-project-modal.png",
        annotationHint: "①项目名称，②颜色，③保存按钮",
      },
      {
        num: 4,
        type: "click",
        action: "在项目行点击添加任务，在任务对话框中填写名称、开始和结束日期、进度和状态",
        screenshot: "s06-gantt-task-modal.png",
        annotationHint: "①任务名称，②起止日期，③进度，④状态",
        demoGif: "07-甘特图任务.gif",
      },
      {
        num: 5,
        type: "click",
        action: "切换时间刻度：年看全年规划，月看季度排期，周看近期安排，日看每日细节",
        annotationHint: "刻度按钮组",
      },
      {
        num: 6,
        type: "click",
        action: "用缩放按钮放大或缩小时间轴，滚动鼠标滚轮可以左右移动",
        annotationHint: "缩放按钮",
      },
      { num: 7, type: "click", action: "双击任务条编辑任务；鼠标悬停显示任务详情", annotationHint: "任务条与悬停提示" },
      {
        num: 8,
        type: "tip",
        action: "提示：点击「示例」按钮可加载产品开发示例数据，快速体验甘特图功能；点击「PDF」一键导出完整甘特图",
        annotationHint: "「示例」与「PDF」按钮",
      },
    ],
  },
  {
    id: "stats",
    title: "数据统计 · 复盘与洞察",
    subtitle: "12周热力图 + 标签分布，用数据指导工作",
    icon: "📈",
    description: [
      "统计视图顶部是四张数据卡片：本周记录数、活跃天数、总记录数和日均产出，一眼看清这周的工作量。",
      "中间的热力图展示最近 12 周每一天的记录数，颜色越深代表当天记录越多，能看出自己的工作节奏。",
      "右侧的标签分布按记录数排列本周投入最多的标签，帮你判断时间是否花在了最重要的事情上。",
    ].join("\n\n"),
    heroScreenshot: "s07-stats.png",
    xhsTitle: "用数据复盘一周，才知道时间都去哪了",
    xhsBody:
      "12周热力图看工作节奏，标签分布看投入比例。\n每周五花2分钟复盘，下周安排更有底。\n#复盘 #数据分析 #自我管理 #职场成长",
    steps: [
      {
        num: 1,
        type: "click",
        action: "在侧边栏点击「数据统计」切换到统计视图",
        screenshot: "s07-stats.png",
        annotationHint: "①四张统计卡片，②12周热力图，③标签分布",
      },
      {
        num: 2,
        type: "result",
        action: "顶部四张卡片：本周记录、活跃天数、总记录数和日均产出",
        annotationHint: "四张卡片依次编号",
      },
      {
        num: 3,
        type: "result",
        action: "12 周热力图：每格代表一天，颜色越深记录越多；鼠标悬停显示日期和条数",
        annotationHint: "热力图与悬停提示",
      },
      {
        num: 4,
        type: "result",
        action: "标签分布条形图：按记录数排列本周投入最多的标签",
        annotationHint: "条形图加红框",
      },
      {
        num: 5,
        type: "tip",
        action: "复盘建议：每周五查看统计→关注投入比例是否合理→调整下周工作重点",
        annotationHint: "无",
      },
    ],
  },
  {
    id: "settings",
    title: "个性化设置 · 键盘快捷键、主题、同步",
    subtitle: "定制你的专属工作环境",
    icon: "⚙️",
    description: [
      "两个键盘快捷键可以按习惯修改：快捷录入默认 Ctrl+Shift+N，全局搜索默认 Ctrl+/。在设置中点击「修改」，按下新的组合键即可。",
      "侧边栏底部的主题圆点可以在五种配色之间切换：琥珀时光、晨曦微光、星河暗涌、素石之境、樱吹雪。选中立即生效，下次打开依然保持。",
      "多设备同步：填写同步服务器地址和同步密钥后登录，记录、标签和分类会在设备之间保持一致；同一条记录在两边都改过时，以最后修改的为准。",
    ].join("\n\n"),
    heroScreenshot: "s08-settings.png",
    xhsTitle: "快捷键、主题、多设备同步，打造专属工作台",
    xhsBody: "快捷键自己定，五种主题随心换，公司电脑和家里电脑数据同步。\n#桌面工具 #个性化 #多端同步 #效率工具",
    steps: [
      {
        num: 1,
        type: "click",
        action: "在侧边栏点击「设置」切换到设置视图",
        screenshot: "s08-settings.png",
        annotationHint: "①侧边栏「设置」，②快捷键卡片，③主题圆点，④更新卡片，⑤同步卡片",
      },
      {
        num: 2,
        type: "click",
        action: "键盘快捷键：点击「修改」→ 按下新的组合键 → 自动保存。默认快捷录入 Ctrl+Shift+N，搜索 Ctrl+/",
        annotationHint: "修改按钮",
        demoGif: "08-修改快捷键.gif",
      },
      {
        num: 3,
        type: "click",
        action: "点击侧边栏底部的主题圆点切换配色，选中立即生效并自动记住",
        annotationHint: "主题圆点",
      },
      {
        num: 4,
        type: "click",
        action: "应用更新：点击「检查更新」查看是否有新版本。内容更新：点击「检查内容更新」获取最新模板",
        annotationHint: "两个检查按钮",
      },
      {
        num: 5,
        type: "click",
        action: "多设备同步：在同步卡片中填写服务器地址和同步密钥并登录，卡片随后显示同步状态",
        annotationHint: "服务器地址、同步密钥与登录按钮",
      },
    ],
  },
];

export interface ShortcutRow {
  key: string;
  action: string;
  configurable: boolean;
}

// The default combinations, whatever the user has bound.
export const SHORTCUT_TABLE: readonly ShortcutRow[] = [
  { key: "Ctrl + Shift + N", action: "打开快捷录入", configurable: true },
  { key: "Ctrl + /", action: "打开全局搜索", configurable: true },
  { key: "Ctrl + Enter", action: "快捷录入中保存", configurable: false },
  { key: "Escape", action: "关闭弹窗/搜索面板", configurable: false },
];

export interface FaqItem {
  q: string;
  a: string;
}

export const FAQ: readonly FaqItem[] = [
  {
    q: "支持哪些 Markdown 语法？",
    a: "支持标题（H1-H3）、加粗、斜体、行内代码、引用、有序/无序列表、换行。在快捷录入和时间线编辑中都可以使用。",
  },
  {
    q: "快捷录入窗口可以拖动和调整大小吗？",
    a: "可以。拖动标题栏可移动弹窗位置，拖动右下角手柄可调整弹窗大小（最小 500×400px）。",
  },
];

export interface NavItem {
  label: string;
  icon: string;
  scene?: TutorialScene;
  appendix?: "shortcuts" | "faq";
}

export const NAV_ITEMS: readonly NavItem[] = [
  ...TUTORIAL_SCENES.map((scene) => ({ label: scene.title, icon: scene.icon, scene })),
  { label: "附录A: 快捷键速查", icon: "⌨️", appendix: "shortcuts" },
  { label: "附录B: 常见问题", icon: "❓", appendix: "faq" },
];
