import { CATEGORY_COLORS, CATEGORY_LABELS, CATEGORY_ORDER, type EntryCategory } from "../../store/types";

interface Props {
  value: EntryCategory;
  onChange: (category: EntryCategory) => void;
}

export function CategoryChips({ value, onChange }: Props) {
  return (
    <div className="flex flex-wrap gap-[6px]" role="group" aria-label="分类">
      {CATEGORY_ORDER.map((c) => {
        const on = c === value;
        const colors = CATEGORY_COLORS[c];
        return (
          <button
            key={c}
            type="button"
            className="chip"
            aria-pressed={on}
            style={on ? { background: colors.bg, color: colors.text, borderColor: colors.border } : undefined}
            onClick={() => onChange(c)}
          >
            {CATEGORY_LABELS[c]}
          </button>
        );
      })}
    </div>
  );
}
