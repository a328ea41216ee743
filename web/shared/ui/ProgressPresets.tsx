import type { CSSProperties } from "react";

export const PROGRESS_PRESETS = [0, 25, 50, 75, 100] as const;

const CHOSEN: CSSProperties = { borderColor: "var(--accent)", color: "var(--accent)" };

// The preset values under a progress control, the current one marked.
export function ProgressPresets({
  value,
  onPick,
  className = "progress-presets",
  style,
  idleStyle,
}: {
  value: number;
  onPick: (value: number) => void;
  className?: string;
  style?: CSSProperties;
  idleStyle?: CSSProperties;
}) {
  return (
    <div className={className} style={style}>
      {PROGRESS_PRESETS.map((p) => (
        <button
          key={p}
          type="button"
          className="progress-preset"
          aria-pressed={p === value}
          style={p === value ? CHOSEN : idleStyle}
          onClick={() => onPick(p)}
        >
          {p}%
        </button>
      ))}
    </div>
  );
}
