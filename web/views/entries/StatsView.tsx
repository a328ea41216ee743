import { useMemo } from "react";
import "./entries.css";
import { useAppStore } from "../../store/appStore";
import { addDays, todayString, weekRange } from "../../store/dates";
import { computeWeekStats } from "../../store/stats";
import { entriesInRange } from "../../store/entryRange";
import { StatCard } from "../../shared/ui/StatCard";
import { NEUTRAL_TAG_COLOR, safeColor, validTags } from "../../shared/lib/safeValues";
import { barScale, dailyOutput, dayCounts, HEATMAP_COLORS, HEATMAP_DAYS, heatmapCells } from "./statsFigures";

const WEEKDAY_LABELS = ["一", "二", "三", "四", "五", "六", "日"];

export function StatsView() {
  const storeEntries = useAppStore((s) => s.entries);
  const storeTags = useAppStore((s) => s.tags);
  const tags = useMemo(() => validTags(storeTags), [storeTags]);

  const today = todayString();
  const { start, end } = weekRange(today);
  const week = useMemo(() => entriesInRange(storeEntries, start, end), [storeEntries, start, end]);
  const stats = useMemo(() => computeWeekStats(week, tags), [week, tags]);
  // Only the heat map's days are counted; a day is counted whatever its entries hold.
  const counts = useMemo(
    () => dayCounts(entriesInRange(storeEntries, addDays(today, 1 - HEATMAP_DAYS), today)),
    [storeEntries, today],
  );
  const cells = useMemo(() => heatmapCells(counts, today), [counts, today]);
  const activeDays = useMemo(() => new Set(week.map((e) => e.date)).size, [week]);

  const bars = stats.tagDistribution.slice(0, 8);
  const scale = barScale(stats.tagDistribution);

  return (
    <div className="page-container">
      <div className="sec-hd">
        <div className="flex items-baseline gap-2">
          <h2 className="sec-title">数据统计</h2>
          <span className="sec-sub">
            {start} ~ {end} · 本周工作统计概览
          </span>
        </div>
      </div>

      <div className="grid grid-cols-4 gap-3">
        <StatCard label="本周记录" value={stats.totalEntries}>
          <div className="stat-sub up">
            {start} ~ {end}
          </div>
        </StatCard>
        <StatCard label="活跃天数" value={activeDays} />
        <StatCard label="总记录数" value={storeEntries.length} />
        <StatCard label="日均产出" value={dailyOutput(stats.totalEntries)}>
          <div className="stat-sub up">按5个工作日</div>
        </StatCard>
      </div>

      <div className="stats-grid2">
        <div className="heatmap-wrap">
          <div className="heatmap-hd">
            <h3 className="sec-title" style={{ fontSize: 14 }}>
              近12周活跃热力图
            </h3>
            <div className="heatmap-legend">
              少
              {HEATMAP_COLORS.map((c) => (
                <span key={c} className="sw" style={{ background: c }} />
              ))}
              多
            </div>
          </div>
          <div className="heatmap-body">
            <div className="heatmap-g" role="list" aria-label="近12周活跃热力图">
              {cells.map((cell, i) => (
                <div
                  key={cell.date ?? `pad-${i}`}
                  className="heatmap-cell"
                  role="listitem"
                  style={{ background: HEATMAP_COLORS[cell.level] }}
                  title={cell.date ? `${cell.date}: ${cell.count} 条` : undefined}
                  data-level={cell.level}
                />
              ))}
            </div>
            <div className="mt-1 flex justify-between text-[10px] text-[var(--text-muted)]">
              {WEEKDAY_LABELS.map((d) => (
                <span key={d}>{d}</span>
              ))}
            </div>
          </div>
        </div>

        <div className="tag-dist">
          <div className="tag-dist-hd">
            <h3 className="sec-title" style={{ fontSize: 14 }}>
              标签投入分布
            </h3>
          </div>
          {bars.length === 0 ? (
            <div className="py-10 text-center text-[13px] text-[var(--text-muted)]">本周暂无数据</div>
          ) : (
            bars.map((t, i) => (
              <div key={`${t.name}-${i}`} className="tag-bar">
                <span className="tag-bar-lbl truncate" title={t.name}>
                  {t.name}
                </span>
                <div className="tag-bar-tr">
                  <div
                    className="tag-bar-fl"
                    style={{ width: `${(t.count / scale) * 100}%`, background: safeColor(t.color, NEUTRAL_TAG_COLOR) }}
                  />
                </div>
                <span className="tag-bar-cnt">{t.count}</span>
              </div>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
