// Plain records for the entry views' logic tests.
import { entryOf } from "../../store/entryFixture";
import type { Entry, Tag } from "../../store/types";

let seq = 0;
export const entry = (over: Partial<Entry>): Entry =>
  entryOf({ id: `e${++seq}`, content: "x", date: "2026-07-28", createdAt: seq, updatedAt: seq, ...over });

export const tag = (id: string, createdAt: number, color = "#ef4444"): Tag => ({
  id,
  name: `T${id}`,
  color,
  categoryId: "cat-1",
  createdAt,
});

export const week = { start: "2026-07-27", end: "2026-08-02" };
