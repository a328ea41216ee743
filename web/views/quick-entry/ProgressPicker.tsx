import { ProgressPresets } from "../../shared/ui/ProgressPresets";
import { statusColor } from "./quickEntryForm";

interface Props {
  value: number;
  onChange: (value: number) => void;
  compact?: boolean;
}

// The status-coloured bar with its value, and the five preset buttons.
export function ProgressPicker({ value, onChange, compact = false }: Props) {
  const color = statusColor(value);
  return (
    <>
      <div className="progress-row">
        <div className="progress-bar-bg flex-1">
          <div
            className="progress-bar-fill"
            data-testid="progress-fill"
            style={{ width: `${value}%`, background: color }}
          />
        </div>
        <span className="progress-pct" style={{ color, ...(compact ? { fontSize: 12 } : {}) }}>
          {value}%
        </span>
      </div>
      <ProgressPresets
        value={value}
        onPick={onChange}
        className="progress-presets mt-[6px] flex gap-[6px]"
        idleStyle={compact ? { fontSize: 11 } : undefined}
      />
    </>
  );
}
