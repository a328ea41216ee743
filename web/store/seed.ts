// What a fresh installation shows: four tag categories, ten tags and the last
// two weeks of an office administrator's sample entries, dated from today.
import { addDays, todayString } from "./dates";
import type { Entry, EntryCategory, EntryPriority, Tag, TagCategory } from "./types";

// The local calendar day n days before today (n < 0 counts forward).
export function daysAgo(n: number): string {
  return addDays(todayString(), -n);
}

export const DEFAULT_CATEGORIES: readonly TagCategory[] = [
  { id: "cat-1", name: "紧急重要", order: 1, createdAt: 1 },
  { id: "cat-2", name: "日常行政", order: 2, createdAt: 2 },
  { id: "cat-3", name: "专项工作", order: 3, createdAt: 3 },
  { id: "cat-4", name: "长期规划", order: 4, createdAt: 4 },
];

export const DEFAULT_TAGS: readonly Tag[] = [
  { id: "tag-1", name: "突发应急", color: "#ef4444", categoryId: "cat-1", createdAt: 1 },
  { id: "tag-2", name: "领导交办", color: "#f97316", categoryId: "cat-1", createdAt: 2 },
  { id: "tag-3", name: "办公采购", color: "#6366f1", categoryId: "cat-2", createdAt: 3 },
  { id: "tag-4", name: "会务安排", color: "#10b981", categoryId: "cat-2", createdAt: 4 },
  { id: "tag-5", name: "文档管理", color: "#ec4899", categoryId: "cat-2", createdAt: 5 },
  { id: "tag-6", name: "接待来访", color: "#06b6d4", categoryId: "cat-2", createdAt: 6 },
  { id: "tag-7", name: "活动策划", color: "#8b5cf6", categoryId: "cat-3", createdAt: 7 },
  { id: "tag-8", name: "制度优化", color: "#f59e0b", categoryId: "cat-3", createdAt: 8 },
  { id: "tag-9", name: "预算管理", color: "#14b8a6", categoryId: "cat-4", createdAt: 9 },
  { id: "tag-10", name: "团队建设", color: "#84cc16", categoryId: "cat-4", createdAt: 10 },
];

interface SampleRow {
  id: string;
  heading: string;
  day: number;
  due?: number;
  category: EntryCategory;
  tags: string[];
  progress: number;
  priority: EntryPriority;
  // seconds before the page loaded
  created: number;
  content: string;
}

const SAMPLES: readonly SampleRow[] = [
  {
    id: "e1",
    heading: "6月办公用品月度盘点及补货",
    day: 0,
    category: "progress",
    tags: ["tag-3"],
    progress: 100,
    priority: "normal",
    created: 1,
    content:
      "今天完成了6月办公用品的月度盘点，对照库存台账逐项清点了纸张、笔类、文件夹和打印耗材。A4纸、签字笔和订书钉库存偏低，我已列出补货清单并提交主管审批。另外在库存台账里新增了“最低库存”一列，以后低于警戒线就能及时补货，避免临时断货影响大家办公。",
  },
  {
    id: "e2",
    heading: "安排周五管理层周会",
    day: 0,
    due: 2,
    category: "plan",
    tags: ["tag-4"],
    progress: 40,
    priority: "important",
    created: 0.5,
    content:
      "已预订周五下午可容纳15人的大会议室，投影和视频设备都提前测试过。会议通知已发给各位部门负责人，并附上了上周的会议纪要，方便大家会前回顾。接下来要在周四下班前收齐各部门的简报材料，统一排版后打印装订，会前放到每个座位上。",
  },
  {
    id: "e3",
    heading: "三楼茶水间咖啡机故障",
    day: 0,
    due: 4,
    category: "risk",
    tags: ["tag-1"],
    progress: 30,
    priority: "important",
    created: 0.3,
    content:
      "今天上午有同事反映三楼茶水间的咖啡机屏幕显示故障代码，无法出咖啡。我联系了售后，工程师判断是加热模块损坏，备件最快下周一才能到货。在此期间我先在茶水间放了两台电热水壶和一批速溶咖啡，并在门口贴了告示，请大家暂时克服一下。",
  },
  {
    id: "e4",
    heading: "来访供应商洽谈年度办公用纸合作",
    day: 1,
    category: "progress",
    tags: ["tag-6", "tag-3"],
    progress: 80,
    priority: "normal",
    created: 80,
    content:
      "今天先后接待了三家办公用纸供应商，分别了解了他们的报价、供货周期和售后服务。我把三家的条件整理成一张对比表，包括单价、起订量、送货时效和退换政策。初步看第二家性价比最高，但送货略慢。表格已发给主管，计划明天一起讨论后确定合作方。",
  },
  {
    id: "e5",
    heading: "6月员工生日会活动方案初稿完成",
    day: 1,
    due: 8,
    category: "progress",
    tags: ["tag-7"],
    progress: 70,
    priority: "important",
    created: 81,
    content:
      "完成了6月员工生日会的活动方案初稿，包括主题、预算、时间地点和流程安排。本月共有8位同事过生日，主题定为“夏日派对”，预算3000元，计划月底周五下午在多功能厅举行，流程有切蛋糕、小游戏和集体合影。初稿已发给几位同事征求意见，收集反馈后再定稿。",
  },
  {
    id: "e6",
    heading: "完成上半年合同电子化扫描",
    day: 1,
    category: "progress",
    tags: ["tag-5"],
    progress: 100,
    priority: "normal",
    created: 82,
    content:
      "上半年签订的38份合同已全部扫描成PDF，统一按“日期_合同名称_对方单位”的格式命名，方便日后检索。扫描件已归档到共享盘的合同目录下，按月份分了子文件夹并设为只读。纸质原件我也重新核对了一遍，放回档案柜锁好。",
  },
  {
    id: "e7",
    heading: "周一行政例会",
    day: 2,
    category: "progress",
    tags: ["tag-4", "tag-5"],
    progress: 100,
    priority: "normal",
    created: 170,
    content:
      "今天上午召开了周一行政例会，先回顾了上周的主要工作：\n- 完成办公区绿植更换，费用控制在预算内\n- 汇总各部门简报并按时提交周报\n- 确认下周二团建活动的场地\n\n本周的重点是筹备周五的管理层周会，跟进咖啡机维修，并推进员工生日会方案定稿。",
  },
  {
    id: "e8",
    heading: "上周来访登记统计",
    day: 2,
    category: "progress",
    tags: ["tag-6"],
    progress: 100,
    priority: "normal",
    created: 171,
    content:
      "整理了上周的来访登记记录，共接待来访15人次，其中供应商8人次、面试候选人5人次、客户2人次。所有访客出入证均已按时收回，没有遗失。我把统计结果录入了来访台账，以后每周一都做一次汇总，便于掌握来访规律、提前安排接待。",
  },
  {
    id: "e9",
    heading: "值班保洁阿姨请假一周",
    day: 2,
    due: 5,
    category: "risk",
    tags: ["tag-1"],
    progress: 50,
    priority: "normal",
    created: 172,
    content:
      "负责二楼和三楼的保洁阿姨家里有事，需要请假一周。物业临时安排了一位替班人员，我今天带她熟悉了各楼层的区域划分、垃圾分类要求和会议室的清洁标准。不过替班人员只上白班，晚间清洁暂时没人负责，我正在和物业协调能否增派人手。",
  },
  {
    id: "e10",
    heading: "周五周报汇总提交",
    day: 5,
    category: "progress",
    tags: ["tag-5", "tag-4"],
    progress: 100,
    priority: "important",
    created: 430,
    content:
      "今天下班前收齐了各部门的工作简报，汇总成本周周报并提交给领导。本周的亮点有：办公区绿植全部更换完成，团建场地确认并付了定金，差旅报销制度修订稿进入讨论阶段。各部门材料的格式不太统一，我准备下周发一个统一的简报模板。",
  },
  {
    id: "e11",
    heading: "办公区绿植更换完成",
    day: 5,
    category: "progress",
    tags: ["tag-3", "tag-2"],
    progress: 100,
    priority: "normal",
    created: 431,
    content:
      "办公区的绿植已全部更换完成，共替换大小盆栽二十余盆，前台和会议室也添了几盆耐阴植物。这次的供应商报价1200元，含半年免费养护，每两周上门浇水修剪一次，费用在预算之内。领导看过后比较满意，交办的事项按时完成。",
  },
  {
    id: "e12",
    heading: "下周二团建活动场地确认",
    day: 5,
    due: 6,
    category: "plan",
    tags: ["tag-7", "tag-10"],
    progress: 60,
    priority: "important",
    created: 432,
    content:
      "今天实地考察了郊区的团建基地，场地和设施都符合要求，已确认下周二的预订。参加人数35人，人均费用80元，含场地、午餐和拓展项目，定金已经支付。接下来要发布正式的活动通知，统计最终参加人数，并联系大巴车安排接送。",
  },
  {
    id: "e13",
    heading: "差旅报销制度修订初稿",
    day: 6,
    category: "progress",
    tags: ["tag-8"],
    progress: 60,
    priority: "important",
    created: 518,
    content:
      "根据近期报销中遇到的问题，我起草了差旅报销制度的修订稿，主要调整以下三项标准：\n- 一线城市住宿标准上调至每晚500元\n- 市内交通每日上限100元，需附行程单\n- 出差餐补统一为每天80元，不再凭票报销\n\n初稿已发给财务部审核，预计下周反馈后再提交领导审批。",
  },
  {
    id: "e14",
    heading: "二楼空调制冷效果差",
    day: 6,
    due: 10,
    category: "risk",
    tags: ["tag-1", "tag-3"],
    progress: 40,
    priority: "important",
    created: 519,
    content:
      "最近二楼办公区的空调制冷明显变差，下午室温一度超过28度，同事们反映强烈。维修师傅已清洗了室外机，但改善有限，建议更换压缩机或整机。在方案确定前，我先借调了两台移动空调应急，并约了物业管理处明天开会商量费用分摊。",
  },
  {
    id: "e15",
    heading: "完成用印台账电子化录入",
    day: 7,
    category: "progress",
    tags: ["tag-5", "tag-8"],
    progress: 100,
    priority: "normal",
    created: 605,
    content:
      "把1月至5月的纸质用印登记全部录入了电子表格台账，共127条记录，包含日期、用印部门、文件名称、用印类型和审批人。录入时发现有3条记录缺少审批签字，已联系相关部门补签。以后用印登记会同步更新电子台账，方便随时查询和统计。",
  },
  {
    id: "e16",
    heading: "供应商年度评估表收集",
    day: 7,
    due: 5,
    category: "progress",
    tags: ["tag-3", "tag-9"],
    progress: 65,
    priority: "normal",
    created: 606,
    content:
      "年度供应商评估表已发给九个部门，目前有六个部门填写完成并交回，另外三个部门我今天又发了提醒，请他们本周五前提交。收齐后我会按质量、价格、交付和服务四个维度汇总打分，计划下周一完成供应商排名，作为明年续约的参考。",
  },
  {
    id: "e17",
    heading: "公司证照年检材料准备",
    day: 8,
    due: 20,
    category: "plan",
    tags: ["tag-5", "tag-2"],
    progress: 30,
    priority: "important",
    created: 690,
    content:
      "公司营业执照、食品经营许可证和消防安全证书三项证照即将年检，我按要求整理了所需材料清单，包括年度报告、财务报表、场地证明等十余项。已在网上预约了政务服务中心的窗口办理时间，接下来要请各部门配合提供材料，争取一次办妥。",
  },
  {
    id: "e18",
    heading: "会议室预约系统升级方案调研",
    day: 8,
    category: "plan",
    tags: ["tag-8", "tag-4"],
    progress: 40,
    priority: "normal",
    created: 691,
    content:
      "目前会议室预约靠共享表格登记，经常出现时间冲突和占用不取消的情况。我调研了几款会议室预约工具，对比功能和费用后，建议直接启用公司已在用的办公通讯平台自带的会议室预约模块，无需额外采购。下一步要和IT部门沟通开通权限和配置会议室信息。",
  },
  {
    id: "e19",
    heading: "协助新员工入职办理",
    day: 8,
    category: "progress",
    tags: ["tag-6", "tag-10"],
    progress: 100,
    priority: "normal",
    created: 692,
    content:
      "本周有三位新同事入职，我协助他们办好了入职手续：制作工牌和门禁卡，安排工位并调试电脑，发放办公用品礼包，把他们加入公司通讯录和部门群。下午还带他们参观了办公区、茶水间和各会议室，介绍了日常行政流程，大家很快熟悉了环境。",
  },
  {
    id: "e20",
    heading: "周一行政例会及上周工作复盘",
    day: 9,
    category: "progress",
    tags: ["tag-4", "tag-5"],
    progress: 100,
    priority: "normal",
    created: 776,
    content:
      "今天召开了周一行政例会，对上周工作做了复盘，重点讨论了来访接待和会务安排中的几处不足，大家提了改进意见。会上领导新布置了一项任务：梳理公司快递收发流程，解决快递堆在前台、丢件和认领慢的问题，由我牵头，计划两周内拿出方案。",
  },
  {
    id: "e21",
    heading: "消防年检预约及准备工作",
    day: 9,
    category: "progress",
    tags: ["tag-1"],
    progress: 100,
    priority: "important",
    created: 777,
    content:
      "上半年的消防安全检查已经预约好，定在下周三。我提前对办公区的消防设施做了一次全面自查，共检查灭火器36具，发现2具已过有效期，已联系供应商更换。同时检查了应急照明和安全出口指示灯，都能正常工作，疏散通道也清理干净了。",
  },
  {
    id: "e22",
    heading: "上上周周报汇总及归档",
    day: 12,
    category: "progress",
    tags: ["tag-5"],
    progress: 100,
    priority: "normal",
    created: 1040,
    content:
      "完成了上上周各部门工作简报的汇总，整理成周报提交领导，并按周次归档到共享文件夹的周报目录中，方便日后查阅。领导在周报中对几个部门的工作提了意见和要求，我已逐一转达给相关负责人，并记在待办事项里，下次例会时跟进落实。",
  },
  {
    id: "e23",
    heading: "办公室网络升级协调",
    day: 12,
    category: "progress",
    tags: ["tag-2", "tag-3"],
    progress: 100,
    priority: "important",
    created: 1041,
    content:
      "协调完成了办公室网络升级，带宽从100M提升到500M。为了不影响正常办公，施工安排在两个周末进行，我全程在现场配合运营商和IT同事，协调机房进出并提前发了断网通知。升级后测试网速稳定，视频会议卡顿的问题明显改善，同事们反馈不错。",
  },
  {
    id: "e24",
    heading: "月末办公耗材领用统计",
    day: 13,
    category: "progress",
    tags: ["tag-3", "tag-9"],
    progress: 100,
    priority: "normal",
    created: 1126,
    content:
      "统计了5月份各部门的办公耗材领用情况，按部门和品类汇总成表。数据显示打印纸用量同比上涨了40%，主要集中在销售部和财务部，墨盒用量也有所增加。我在报告里提出了双面打印、电子化审批等节约建议，并据此调整了下季度的耗材预算。",
  },
  {
    id: "e25",
    heading: "快递收发流程梳理",
    day: 13,
    category: "progress",
    tags: ["tag-8"],
    progress: 100,
    priority: "normal",
    created: 1127,
    content:
      "按例会的安排，我梳理了公司的快递收发流程，定了以下三条规则：\n- 快递统一由前台签收登记，当天通知收件人\n- 超过三天未领的快递放进储物柜并再次提醒\n- 寄件需填写寄件单，月底按部门统一结算\n\n新流程下周一起试行，一个月后再根据大家的反馈调整。",
  },
  {
    id: "e26",
    heading: "年中团建活动初步方案讨论",
    day: 14,
    category: "plan",
    tags: ["tag-7", "tag-10", "tag-9"],
    progress: 25,
    priority: "normal",
    created: 1210,
    content:
      "今天和团队讨论了年中团建活动的初步方案，目前有两个选项：\n方案A：郊外户外拓展一日游，人均约200元\n方案B：城市公园半日游加聚餐，人均约120元\n\n投票后大家更倾向方案B，选它的话剩余预算还能采购一批团建纪念品。具体时间等领导确认后再定。",
  },
  {
    id: "e27",
    heading: "前台接待流程标准化梳理",
    day: 14,
    category: "progress",
    tags: ["tag-8", "tag-6"],
    progress: 100,
    priority: "normal",
    created: 1211,
    content:
      "为了让两位实习生尽快上手前台工作，我把接待流程整理成了标准化文档：\n- 访客接待：登记信息→联系被访人→发放访客证→引导入座→离开时收回访客证\n- 电话接听：响铃三声内接听，先说“您好，这里是前台”，记下来电事项并及时转达\n\n文档已打印放在前台，我会带她们实际操作几天。",
  },
  {
    id: "e28",
    heading: "办公耗材供应商延期交货",
    day: 14,
    category: "risk",
    tags: ["tag-1", "tag-3"],
    progress: 80,
    priority: "important",
    created: 1212,
    content:
      "原定上周到货的打印纸和墨盒，供应商延期交货，几个部门的打印受到影响。为了不耽误工作，我紧急从另一家供应商临时采购了一批，成本比平时高了约30%。我建议以后保持五箱打印纸的安全库存，同时准备和原供应商谈判，在合同中增加延期交货的违约条款。",
  },
];

// Built relative to the moment it is called: dates from today, creation times
// from `now`, so the newest sample of each day comes first by createdAt.
export function buildSampleEntries(now: number = Date.now()): Entry[] {
  return SAMPLES.map((s) => {
    const e: Entry = {
      id: s.id,
      content: s.content,
      heading: s.heading,
      tags: [...s.tags],
      category: s.category,
      progress: s.progress,
      priority: s.priority,
      date: daysAgo(s.day),
      createdAt: now - Math.round(s.created * 1000),
      order: 0,
    };
    if (s.due !== undefined) {
      // Keep the table's field order: dueDate stands before date.
      const { date, createdAt, order, ...head } = e;
      return { ...head, dueDate: daysAgo(-s.due), date, createdAt, order };
    }
    return e;
  });
}

export const SAMPLE_ENTRIES: readonly Entry[] = buildSampleEntries();
