import { useState } from "react";
import { useAppStore } from "../../store/appStore";
import type { TagCategory } from "../../store/types";
import { TAG_PALETTE, nextTagColor } from "../lib/tagPalette";

// The name, colour and category of a tag about to be added, in both tag
// editors. A tag that storage refused keeps what was typed; one that was kept
// clears the name and offers another colour.
export function useNewTag(categories: readonly TagCategory[]) {
  const addTag = useAppStore((s) => s.addTag);
  const [name, setName] = useState("");
  const [color, setColor] = useState(TAG_PALETTE[0]);
  const [chosen, setCategory] = useState(() => categories[0]?.id ?? "");
  // The chosen category may have been deleted since it was picked: the first one left stands in.
  const categoryId = categories.some((c) => c.id === chosen) ? chosen : (categories[0]?.id ?? "");
  const trimmed = name.trim();
  const canAdd = trimmed !== "" && categoryId !== "";

  // The tag as added, or null when there was nothing to add or it was refused.
  const add = async (): Promise<{ name: string; categoryId: string } | null> => {
    if (!canAdd || !(await addTag(trimmed, color, categoryId))) return null;
    setCategory(categoryId);
    setName("");
    setColor(nextTagColor());
    return { name: trimmed, categoryId };
  };

  return { name, setName, color, setColor, categoryId, setCategory, canAdd, add };
}
