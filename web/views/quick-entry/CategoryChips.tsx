import { CATEGORY_COLORS, CATEGORY_LABELS, CATEGORY_ORDER } from "../../store/types";
import type { EntryCategory } from "../../store/types";

interface Props {
  value: EntryCategory;
  onChange: (c: EntryCategory) => void;
}

export function CategoryChips({ value, onChange }: Props) {
  return (
    <div className="chips" role="radiogroup" aria-label="分类">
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
