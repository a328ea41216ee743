// The tag manager and the import of preset tag groups, in Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { answerConfirm, aroundFile, newPage, screenshot } from "./harness.mjs";

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "[]"), key);

async function openManager() {
  const { context, page } = await newPage(browser, { width: 1440, height: 900 });
  await page.goto(`${server.url}/index.html`);
  await page.getByRole("button", { name: "TAG" }).click();
  const panel = page.getByRole("dialog", { name: "标签管理" });
  await panel.waitFor();
  return { context, page, panel };
}

test("create, filter, rename and delete tags", async () => {
  const { context, page, panel } = await openManager();
  try {
    const rows = panel.getByTestId("tag-row");
    const before = await rows.count();
    const categories = await stored(page, "sw-categories");
    const first = [...categories].sort((a, b) => a.order - b.order)[0];

    const name = panel.getByPlaceholder("输入标签名称...");
    await name.fill("   ");
    await panel.getByRole("button", { name: "添加" }).click();
    assert.equal(await rows.count(), before, "a blank name adds nothing");

    await panel.getByRole("radio", { name: "#ec4899" }).click();
    await name.fill("  客户A  ");
    await name.press("Enter");
    await name.fill("客户A");
    await panel.getByRole("button", { name: "添加" }).click();
    assert.equal(await rows.count(), before + 2, "two tags of one name sit side by side");
    const tags = await stored(page, "sw-tags");
    const [a, b] = tags.slice(-2);
    assert.equal(a.name, "客户A");
    assert.equal(a.color, "#ec4899");
    assert.equal(a.categoryId, first.id);
    assert.equal(b.categoryId, first.id, "the chosen category stays");
    assert.equal(await name.inputValue(), "");

    // Filter by the first category: its chip counts its tags.
    const chip = panel.locator(".chips .chip", { hasText: first.name });
    const inFirst = tags.filter((t) => t.categoryId === first.id).length;
    assert.equal((await chip.locator("span").textContent()).trim(), String(inFirst));
    await chip.click();
    assert.equal(await rows.count(), inFirst);

    const row = rows.last();
    const rename = async () => {
      await row.hover();
      await row.getByRole("button", { name: "编辑" }).click();
      return row.getByLabel("标签名称");
    };
    let input = await rename();
    await input.fill("客户B");
    await input.press("Enter");
    assert.equal(await row.textContent().then((t) => t.includes("客户B")), true);

    input = await rename();
    await input.fill("  ");
    await input.press("Enter");
    assert.ok((await row.textContent()).includes("客户B"), "an empty rename keeps the old name");

    input = await rename();
    await input.fill("客户C");
    await name.click(); // leaving the field stores it
    assert.ok((await row.textContent()).includes("客户C"));

    input = await rename();
    await input.fill("不要");
    await input.press("Escape");
    assert.ok((await row.textContent()).includes("客户C"));
    assert.equal((await stored(page, "sw-tags")).at(-1).name, "客户C");

    await panel.locator(".chip", { hasText: "全部" }).click();
    await rows.nth(1).hover();
    await screenshot(page, "tags-manager.png");

    await row.hover();
    await rows.last().getByRole("button", { name: "删除" }).click();
    assert.equal(await answerConfirm(page, false), "删除「客户C」？");
    assert.equal((await stored(page, "sw-tags")).at(-1).name, "客户C", "cancel keeps the tag");
    await panel.waitFor();

    await rows.last().hover();
    await rows.last().getByRole("button", { name: "删除" }).click();
    await answerConfirm(page, true);
    assert.equal(
      (await stored(page, "sw-tags")).some((t) => t.name === "客户C"),
      false,
    );

    // The TAG button toggles the panel.
    await page.getByRole("button", { name: "TAG" }).click();
    await panel.waitFor({ state: "detached" });
  } finally {
    await context.close();
  }
});

test("importing the preset groups", async () => {
  const { context, page, panel } = await openManager();
  try {
    const rows = panel.getByTestId("tag-row");
    const categoryChips = panel.locator(".chips .chip");
    const tagsBefore = await rows.count();
    const categoriesBefore = (await categoryChips.count()) - 1;
    await panel.getByRole("button", { name: "📦 导入模板" }).click();
    const dialog = page.getByRole("dialog", { name: "导入标签模板" });
    await dialog.waitFor();
    const importButton = dialog.getByRole("button", { name: /^导入 \d+ 组标签$/ });
    assert.equal(await importButton.textContent(), "导入 4 组标签");
    assert.equal(await dialog.locator("label").count(), 15);
    await screenshot(page, "tags-import.png");

    // Untick everything: the button is disabled and counts 0.
    for (const n of ["🏢 通用·任务类型", "📊 通用·工作阶段", "🚨 通用·优先级", "📄 通用·文档类型"]) {
      await dialog.getByText(n).click();
    }
    assert.equal(await importButton.textContent(), "导入 0 组标签");
    assert.equal(await importButton.isDisabled(), true);
    await dialog.getByText("🤝 咨询·任务").click();
    await dialog.getByText("🔄 研发·敏捷").click();
    await importButton.click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await panel.isVisible(), true, "the panel stays open");

    const categories = await stored(page, "sw-categories");
    assert.equal(categories.length, categoriesBefore + 2);
    assert.deepEqual(
      categories.slice(-2).map((c) => c.name),
      ["🤝 咨询·任务", "🔄 研发·敏捷"],
    );
    const tags = await stored(page, "sw-tags");
    assert.equal(tags.length, tagsBefore + 14);
    assert.equal(await rows.count(), tagsBefore + 14);
    assert.equal(tags.at(-1).name, "Tech Debt");
    assert.ok((await rows.last().textContent()).includes("Tech Debt"), "new tags are listed at the end");

    // A second import of the same groups adds nothing; the selection was kept.
    await panel.getByRole("button", { name: "📦 导入模板" }).click();
    await dialog.getByRole("button", { name: "导入 2 组标签" }).click();
    assert.equal((await stored(page, "sw-tags")).length, tagsBefore + 14);
    assert.equal((await stored(page, "sw-categories")).length, categoriesBefore + 2);

    // The layer closes the dialog, "取消" as well.
    await panel.getByRole("button", { name: "📦 导入模板" }).click();
    await page.mouse.click(20, 20);
    await dialog.waitFor({ state: "detached" });
  } finally {
    await context.close();
  }
});
