import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetAppStoreForTests, useAppStore } from "../../store/appStore";
import { refuseWrites } from "../../store/testing";
import { TAG_TEMPLATE_GROUPS } from "./tagTemplates";
import { TagManager } from "./TagManager";

describe("TagManager", () => {
  beforeEach(() => {
    localStorage.clear();
    resetAppStoreForTests();
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("imports the four default groups into a fresh library once, in order", async () => {
    const user = userEvent.setup();
    const { tags: seedTags, tagCategories: seedCategories } = useAppStore.getState();
    render(<TagManager />);
    await user.click(screen.getByRole("button", { name: "TAG" }));
    const importOnce = async () => {
      await user.click(screen.getByRole("button", { name: "📦 导入模板" }));
      const dialog = screen.getByRole("dialog", { name: "导入标签模板" });
      await user.click(within(dialog).getByRole("button", { name: "导入 4 组标签" }));
      expect(screen.queryByRole("dialog", { name: "导入标签模板" })).toBeNull();
    };

    await importOnce();
    const { tags, tagCategories } = useAppStore.getState();
    const added = tagCategories.slice(seedCategories.length);
    expect(added.map((c) => c.name)).toEqual(TAG_TEMPLATE_GROUPS.slice(0, 4).map((g) => g.catName));
    const newTags = tags.slice(seedTags.length);
    expect(newTags).toHaveLength(36);
    expect(newTags.map((t) => [t.name, t.color, added.findIndex((c) => c.id === t.categoryId)])).toEqual(
      TAG_TEMPLATE_GROUPS.slice(0, 4).flatMap((g, i) => g.tags.map((t) => [t.name, t.color, i])),
    );
    expect(screen.getByRole("dialog", { name: "标签管理" })).toBeInTheDocument();

    await importOnce();
    expect(useAppStore.getState().tags).toHaveLength(tags.length);
    expect(useAppStore.getState().tagCategories).toHaveLength(tagCategories.length);
  });

  it("reopens a rename with the name just saved when 编辑 is pressed again on the row", async () => {
    const user = userEvent.setup();
    render(<TagManager />);
    await user.click(screen.getByRole("button", { name: "TAG" }));
    const row = () => screen.getAllByTestId("tag-row")[0];
    const id = useAppStore.getState().tags[0].id;
    await user.click(within(row()).getByRole("button", { name: "编辑" }));
    await user.clear(within(row()).getByLabelText("标签名称"));
    await user.type(within(row()).getByLabelText("标签名称"), "新名字");
    await user.click(within(row()).getByRole("button", { name: "编辑" }));
    expect(useAppStore.getState().tags[0]).toMatchObject({ id, name: "新名字" });
    expect(within(row()).getByLabelText("标签名称")).toHaveProperty("value", "新名字");
    await user.keyboard("{Enter}");
    expect(useAppStore.getState().tags[0].name).toBe("新名字");
    expect(within(row()).getByText("新名字")).toBeTruthy();
  });

  it("brings back a preset tag that was deleted", async () => {
    const user = userEvent.setup();
    render(<TagManager />);
    await user.click(screen.getByRole("button", { name: "TAG" }));
    await user.click(screen.getByRole("button", { name: "📦 导入模板" }));
    await user.click(screen.getByRole("button", { name: "导入 4 组标签" }));
    const victim = useAppStore.getState().tags.find((t) => t.name === "被阻塞")!;
    await useAppStore.getState().deleteTag(victim.id);
    await user.click(screen.getByRole("button", { name: "📦 导入模板" }));
    await user.click(screen.getByRole("button", { name: "导入 4 组标签" }));
    const back = useAppStore.getState().tags.filter((t) => t.name === "被阻塞");
    expect(back).toHaveLength(1);
    expect(back[0]).toMatchObject({ color: "#ef4444", categoryId: victim.categoryId });
    expect(useAppStore.getState().tags.at(-1)?.name).toBe("被阻塞");
  });

  it("keeps a new tag's name and a rename in their fields when storage refuses them", async () => {
    const user = userEvent.setup();
    render(<TagManager />);
    await user.click(screen.getByRole("button", { name: "TAG" }));
    const before = useAppStore.getState().tags;
    const refused = refuseWrites();
    const name = screen.getByPlaceholderText(/标签名称/);
    await user.type(name, "新标签{Enter}");
    expect(name).toHaveValue("新标签");
    const row = () => screen.getAllByTestId("tag-row")[0];
    await user.click(within(row()).getByRole("button", { name: "编辑" }));
    await user.clear(within(row()).getByLabelText("标签名称"));
    await user.type(within(row()).getByLabelText("标签名称"), "改名{Enter}");
    expect(within(row()).getByLabelText("标签名称")).toHaveValue("改名");
    expect(useAppStore.getState().tags).toBe(before);
    refused.mockRestore();
    await user.keyboard("{Enter}");
    expect(useAppStore.getState().tags[0].name).toBe("改名");
  });
});
