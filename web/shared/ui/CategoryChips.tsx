import { CATEGORY_COLORS, CATEGORY_LABELS, CATEGORY_ORDER, type EntryCategory } from "../../store/types";

interface Props {
  value: EntryCategory;
  onChange: (c: EntryCategory) => void;
  // The row's layout where it differs from the dialogs' chip row.
  className?: string;
}

export function CategoryChips({ value, onChange, className = "chips" }: Props) {
  return (
    <div className={className} role="radiogroup" aria-label="分类">
      {CATEGORY_ORDER.map((c) => {
        const chosen = c === value;
        const colors = CATEGORY_COLORS[c];
        return (
          <button
            key={c}
            type="button"
            role="radio"
            aria-checked={chosen}
            className={chosen ? "chip sel" : "chip"}
            onClick={() => onChange(c)}
            style={chosen ? { background: colors.bg, color: colors.text, borderColor: colors.border } : undefined}
          >
            {CATEGORY_LABELS[c]}
          </button>
        );
      })}
    </div>
  );
}
