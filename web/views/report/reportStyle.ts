// Colours and stylesheet of the self-contained report document, one palette per
// colour theme, so the preview and every export carry the theme's look.

export interface ReportTheme {
  bg: string;
  card: string;
  border: string;
  text: string;
  muted: string;
  accent: string;
  accentRGB: string;
  headerGrad1: string;
  thBg: string;
  legendBg: string;
  barBg: string;
  trHover: string;
}

export type ReportThemeId = "amber" | "dawn" | "stellar" | "stone" | "sakura";

export const REPORT_THEMES: Record<ReportThemeId, ReportTheme> = {
  amber: {
    bg: "#fffbeb",
    card: "#ffffff",
    border: "rgba(180,83,9,0.14)",
    text: "#451a03",
    muted: "#a16207",
    accent: "#f59e0b",
    accentRGB: "245,158,11",
    headerGrad1: "#fef3c7",
    thBg: "#fef3c7",
    legendBg: "#fffbeb",
    barBg: "rgba(245,158,11,0.12)",
    trHover: "rgba(245,158,11,0.02)",
  },
  dawn: {
    bg: "#f1f5f9",
    card: "#ffffff",
    border: "rgba(0,0,0,0.08)",
    text: "#0f172a",
    muted: "#94a3b8",
    accent: "#6366f1",
    accentRGB: "99,102,241",
    headerGrad1: "#f8fafc",
    thBg: "#f8fafc",
    legendBg: "#f8fafc",
    barBg: "#e2e8f0",
    trHover: "rgba(99,102,241,0.02)",
  },
  stellar: {
    bg: "#0c1929",
    card: "#101e33",
    border: "rgba(255,255,255,0.10)",
    text: "#e0ecf8",
    muted: "#506080",
    accent: "#38bdf8",
    accentRGB: "56,189,248",
    headerGrad1: "#101e33",
    thBg: "#162544",
    legendBg: "#101e33",
    barBg: "rgba(255,255,255,0.08)",
    trHover: "rgba(56,189,248,0.03)",
  },
  stone: {
    bg: "#000000",
    card: "#0a0a0a",
    border: "rgba(255,255,255,0.10)",
    text: "#e4e4e4",
    muted: "#555555",
    accent: "#c4c4c4",
    accentRGB: "196,196,196",
    headerGrad1: "#0a0a0a",
    thBg: "#141414",
    legendBg: "#0a0a0a",
    barBg: "rgba(255,255,255,0.08)",
    trHover: "rgba(255,255,255,0.03)",
  },
  sakura: {
    bg: "#fdf2f8",
    card: "#ffffff",
    border: "rgba(244,114,182,0.14)",
    text: "#831843",
    muted: "#be7c9a",
    accent: "#f472b6",
    accentRGB: "244,114,182",
    headerGrad1: "#fce7f3",
    thBg: "#fce7f3",
    legendBg: "#fdf2f8",
    barBg: "rgba(244,114,182,0.12)",
    trHover: "rgba(244,114,182,0.02)",
  },
};

// Any theme id may arrive (the theme switch accepts any); unknown ones get the default palette.
export function reportTheme(id: string | null | undefined): ReportTheme {
  return Object.hasOwn(REPORT_THEMES, id ?? "") ? REPORT_THEMES[id as ReportThemeId] : REPORT_THEMES.amber;
}

export function reportCss(t: ReportTheme): string {
  return [
    "*{margin:0;padding:0;box-sizing:border-box}",
    `body{background:${t.bg};color:${t.text};font-family:-apple-system,BlinkMacSystemFont,'PingFang SC','Microsoft YaHei',sans-serif;padding:48px 24px;display:flex;justify-content:center;line-height:1.75;overflow-x:hidden}`,
    ".page{width:100%;max-width:100%}",
    `.card-report{background:${t.card};border:1px solid ${t.border};border-left:4px solid ${t.accent};border-radius:20px;overflow:hidden;margin-bottom:32px;box-shadow:0 2px 12px rgba(0,0,0,0.04)}`,
    `.header{background:${t.headerGrad1};padding:28px 36px;border-bottom:1px solid ${t.border}}`,
    ".header h2{font-size:1.3rem;font-weight:700;letter-spacing:-0.01em}",
    `.header .meta .week{color:${t.accent};font-size:0.85rem;font-weight:600}`,
    `.header .meta .name{color:${t.muted};font-size:0.78rem;margin-top:2px}`,
    `.legend{display:flex;gap:16px;flex-wrap:wrap;padding:14px 36px;background:${t.legendBg}}`,
    `.legend-item{display:flex;align-items:center;gap:5px;font-size:0.7rem;color:${t.muted}}`,
    ".legend-dot{width:7px;height:7px;border-radius:50%}",
    `.card{background:${t.card};border:1px solid ${t.border};border-radius:20px;padding:32px 36px;margin-bottom:32px;box-shadow:0 2px 12px rgba(0,0,0,0.04)}`,
    `.card-mod1{border-left:4px solid ${t.accent}}`,
    ".card-mod2{border-left:4px solid #22c55e}",
    ".card-mod3{border-left:4px solid #ef4444}",
    ".card-mod4{border-left:4px solid #f59e0b}",
    ".block-header{display:flex;align-items:center;gap:10px;margin-bottom:18px}",
    ".block-icon{width:28px;height:28px;border-radius:8px;display:flex;align-items:center;justify-content:center;font-size:0.85rem;flex-shrink:0}",
    ".block-title{font-size:0.85rem;font-weight:700;letter-spacing:0.02em}",
    ".table-wrap{overflow-x:auto}",
    "table{width:100%;border-collapse:collapse;font-size:0.83rem}",
    `th{background:${t.thBg};padding:12px 18px;text-align:left;font-size:0.72rem;font-weight:700;color:${t.text};text-transform:uppercase;letter-spacing:0.05em;white-space:nowrap}`,
    `td{padding:12px 18px;border-top:1px solid ${t.border};vertical-align:top;line-height:1.6}`,
    `tr:hover td{background:${t.trHover}}`,
    // 建议 holds a few words; an auto column gives it the width of one character beside a long description.
    ".card-mod3 td:last-child{white-space:nowrap}",
    ".badge{display:inline-block;font-size:0.65rem;font-weight:700;padding:2px 8px;border-radius:10px;white-space:nowrap}",
    ".badge-p0{background:rgba(239,68,68,0.12);color:#ef4444}",
    ".badge-p1{background:rgba(245,158,11,0.12);color:#d97706}",
    ".badge-ok{background:rgba(34,197,94,0.1);color:#059669}",
    ".badge-warn{background:rgba(245,158,11,0.1);color:#d97706}",
    ".badge-block{background:rgba(239,68,68,0.1);color:#dc2626}",
    `.kr-bar{height:5px;background:${t.barBg};border-radius:3px;overflow:hidden;margin-top:4px}`,
    ".kr-bar-fill{height:100%;border-radius:3px}",
    `.hint{color:${t.muted};font-size:0.75rem;font-style:italic}`,
    "@page{size:A4;margin:1.5cm}",
    "@media print{body{background:#fff;padding:0}.card,.card-report{border:1px solid #ddd;break-inside:avoid;box-shadow:none}.header{background:#f5f5f5}.legend{background:#fafafa}.badge{border:1px solid rgba(0,0,0,0.1)}}",
    "@media(max-width:700px){.header,.legend{padding:16px}.card{padding:20px}table{font-size:0.75rem}}",
  ].join("\n");
}
