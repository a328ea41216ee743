import { useAppStore } from "../store/appStore";
import { THEMES } from "../shared/lib/themes";

interface SidebarFooterProps {
  themeId: string;
  onThemeChange: (id: string) => void;
}

export function SidebarFooter({ themeId, onThemeChange }: SidebarFooterProps) {
  const entries = useAppStore((s) => s.entries);
  let done = 0;
  let active = 0;
  let blocked = 0;
  for (const e of entries) {
    if (e.progress === 100) done++;
    else if (e.progress > 0 && e.progress < 100) active++;
    if (e.category === "risk") blocked++;
  }
  const current = THEMES.find((t) => t.id === themeId);

  return (
    <div className="sb-ft">
      <div className="sb-stats-row">
        {(
          [
            [done, "var(--success)", "完成"],
            [active, "var(--warning)", "进行中"],
            [blocked, "var(--danger)", "阻塞"],
          ] as const
        ).map(([count, color, label]) => (
          <div key={label} className="sb-stat">
            <div className="sb-stat-v" style={{ color }}>
              {count}
            </div>
            <div className="sb-stat-l">{label}</div>
          </div>
        ))}
      </div>
      <div className="sb-theme-row">
        {THEMES.map((t) => (
          <button
            key={t.id}
            type="button"
            className={`tm-dot ${t.cls}${t.id === themeId ? " active" : ""}`}
            title={t.label}
            aria-label={t.label}
            onClick={() => onThemeChange(t.id)}
          />
        ))}
      </div>
      <div className="tm-label">{current?.label ?? ""}</div>
    </div>
  );
}
