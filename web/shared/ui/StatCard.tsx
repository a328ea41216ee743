import type { CSSProperties, ReactNode } from "react";

// One figure of a view's summary row, with what it means under it.
export function StatCard({
  label,
  value,
  valueStyle,
  children,
}: {
  label: string;
  value: ReactNode;
  valueStyle?: CSSProperties;
  children?: ReactNode;
}) {
  return (
    <div className="stat-card">
      <div className="stat-lbl">{label}</div>
      <div className="stat-val" style={valueStyle}>
        {value}
      </div>
      {children}
    </div>
  );
}
