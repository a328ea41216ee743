import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../../store/appStore";
import { CATEGORIES, refuseWrites, setupStore, teardownStore } from "../../store/testing";
import type { TagCategory } from "../../store/types";
import { useNewTag } from "./useNewTag";

beforeEach(() => setupStore());
afterEach(teardownStore);

describe("useNewTag", () => {
  it("files under the first category left once the chosen one is deleted", async () => {
    const { result, rerender } = renderHook((list: readonly TagCategory[]) => useNewTag(list), {
      initialProps: CATEGORIES,
    });
    act(() => {
      result.current.setCategory("cat-2");
      result.current.setName("  新标签 ");
    });
    rerender(CATEGORIES.filter((c) => c.id !== "cat-2"));
    expect(result.current.categoryId).toBe("cat-1");
    let added: Awaited<ReturnType<typeof result.current.add>> = null;
    await act(async () => {
      added = await result.current.add();
    });
    expect(added).toEqual({ name: "新标签", categoryId: "cat-1" });
    expect(useAppStore.getState().tags.at(-1)).toMatchObject({ name: "新标签", categoryId: "cat-1" });
    expect(result.current.name).toBe("");
  });

  it("keeps the typed name when storage refuses the tag, and adds nothing without a name", async () => {
    const { result } = renderHook(() => useNewTag(CATEGORIES));
    const before = useAppStore.getState().tags;
    await act(async () => expect(await result.current.add()).toBeNull());
    act(() => result.current.setName("存不下"));
    const refused = refuseWrites();
    await act(async () => expect(await result.current.add()).toBeNull());
    refused.mockRestore();
    expect(result.current.name).toBe("存不下");
    expect(useAppStore.getState().tags).toBe(before);
  });
});
