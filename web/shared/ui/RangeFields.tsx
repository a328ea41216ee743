import type { CSSProperties, ReactNode } from "react";

// The two date fields of a custom range, with what stands between them.
export function RangeFields({
  start,
  end,
  onStart,
  onEnd,
  between,
  className,
  inputClassName = "f-input",
  inputStyle,
  style,
}: {
  start: string;
  end: string;
  onStart: (value: string) => void;
  onEnd: (value: string) => void;
  between: ReactNode;
  className?: string;
  inputClassName?: string;
  inputStyle?: CSSProperties;
  style?: CSSProperties;
}) {
  const field = (label: string, value: string, onChange: (value: string) => void) => (
    <input
      type="date"
      aria-label={label}
      className={inputClassName}
      style={inputStyle}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
  return (
    <div className={className} style={style}>
      {field("开始日期", start, onStart)}
      {between}
      {field("结束日期", end, onEnd)}
    </div>
  );
}
