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
        <div className="sb-stat">
          <div className="sb-stat-v" style={{ color: "var(--success)" }}>
            {done}
          </div>
          <div className="sb-stat-l">完成</div>
        </div>
        <div className="sb-stat">
          <div className="sb-stat-v" style={{ color: "var(--warning)" }}>
            {active}
          </div>
          <div className="sb-stat-l">进行中</div>
        </div>
        <div className="sb-stat">
          <div className="sb-stat-v" style={{ color: "var(--danger)" }}>
            {blocked}
          </div>
          <div className="sb-stat-l">阻塞</div>
        </div>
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
