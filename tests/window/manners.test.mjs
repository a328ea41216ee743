// Keys and focus as WebKitGTK delivers them in the real program: Escape in a
// tag picker closes the picker only, forms with typed text ask before they drop
// it and the question starts on 取消, the focus goes back to the opener, and
// the Gantt rows and timeline cards work from the keyboard.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { element, openMainLayout, reloadAfter, startProgram, waitFor } from "./lib.mjs";

let app;

before(async () => {
  app = await startProgram({ name: "manners" });
  await openMainLayout(app);
  // One entry today, shown on the timeline.
  await reloadAfter(
    app,
    `
    const d = new Date(), pad = (n) => String(n).padStart(2, "0");
    const today = d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate());
    localStorage.setItem("sw-entries", JSON.stringify([{ id: "k1", content: "键盘用户的记录", tags: [], category: "progress",
      progress: 50, priority: "normal", date: today, createdAt: 1, updatedAt: 1, order: 0 }]));`,
  );
});

after(async () => {
  await app?.close();
});

// Real key presses, as the keyboard sends them, to an element (which takes the focus first).
const press = async (css, keys) => app.wd("POST", `/element/${await element(app, css)}/value`, { text: keys });
const click = async (css) => app.wd("POST", `/element/${await element(app, css)}/click`, {});
const ESCAPE = "\uE00C";
const ENTER = "\uE007";
const TAB = "\uE004";
const exists = (css) => app.run(`return !!document.querySelector(${JSON.stringify(css)});`);
const gone = (what, css) => waitFor(what, async () => !(await exists(css)));
const focused = () =>
  app.run(`const e = document.activeElement;
    return e?.getAttribute("aria-label") || e?.getAttribute("title") || e?.textContent?.trim() || e?.tagName;`);
const QUESTION = '[role="alertdialog"]';
const PICKER = '[role="dialog"][aria-label="选择标签"]';
const question = () =>
  waitFor("the question", () => app.run(`return document.querySelector('${QUESTION} .confirm-message')?.textContent;`));
// Opens a form's tag picker once the form has stopped moving; a click that came
// too early on a busy machine is made again.
const openPicker = async (chip) => {
  await app.run(`await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {})));`);
  await waitFor("the tag picker", async () => {
    if (!(await exists(PICKER))) await click(chip);
    return exists(PICKER);
  });
};
const nav = (label) =>
  app.run(
    `[...document.querySelectorAll(".nav-item")].find((b) => b.textContent.includes(${JSON.stringify(label)})).click();`,
  );

test("the timeline editor: Escape in the tag picker closes the picker; a change is asked for, 取消 first", async () => {
  await nav("时间线");
  await waitFor("the card", () => exists('[data-entry-id="k1"]'));
  await click('[data-entry-id="k1"] .btn-ghost');
  const text = '.tl-item textarea[aria-label="内容"]';
  await waitFor("the editor", () => exists(text));
  await press(text, "，补充一句");

  await openPicker(".tl-item .relative.inline-block > .chip");
  await press(".tl-item .relative.inline-block > .chip", ESCAPE);
  await gone("the picker to close", PICKER);
  assert.equal(await app.run(`return document.querySelector('${text}')?.value;`), "键盘用户的记录，补充一句");

  await press(text, ESCAPE);
  assert.equal(await question(), "放弃未保存的修改？");
  assert.equal(await focused(), "取消");
  // A bare Enter answers 取消: the draft stays, and the focus is back in the text.
  await press(`${QUESTION} .btn-secondary`, ENTER);
  await gone("the question to close", QUESTION);
  assert.equal(await app.run(`return document.querySelector('${text}')?.value;`), "键盘用户的记录，补充一句");
  assert.equal(await app.run(`return document.activeElement === document.querySelector('${text}');`), true);

  // 取消 in the editor is the user's choice: closed, and the focus is on the card's 编辑 again.
  await click(".tl-item .btn-secondary");
  await waitFor("the card again", () => exists('[data-entry-id="k1"] .btn-ghost'));
  assert.equal(await focused(), "编辑");
});

test("the day form: Escape in its picker closes the picker; typed text is asked for", async () => {
  const add = ".tl-group .border-dashed";
  await click(add);
  const text = '.tl-group textarea[aria-label="内容"]';
  await waitFor("the day form", () => exists(text));
  await press(text, "新的一条");
  await openPicker(".tl-group .animate-slideUp .relative.inline-block > .chip");
  await press(`${PICKER} .btn-secondary`, ESCAPE);
  await gone("the picker to close", PICKER);
  assert.equal(await exists(text), true);
  await press(text, ESCAPE);
  assert.equal(await question(), "放弃已输入的内容？");
  await press(`${QUESTION} .confirm-danger`, ENTER);
  await gone("the form to close", text);
  assert.equal(await focused(), "+ 添加记录");
});

test("the quick entry: Escape in its picker closes the picker, Escape with typed text asks, the focus goes back", async () => {
  await click(".page-container .btn-primary.btn-sm");
  const dialog = '[role="dialog"][aria-label="快捷录入"]';
  const text = `${dialog} textarea`;
  await waitFor("the quick entry", () => exists(text));
  await press(text, "别丢下我");
  await openPicker(`${dialog} .relative.inline-block > .chip`);
  await press(`${dialog} .relative.inline-block > .chip`, ESCAPE);
  await gone("the picker to close", PICKER);
  assert.equal(await exists(dialog), true, "the dialog stays");

  await press(text, ESCAPE);
  assert.equal(await question(), "放弃已输入的内容？");
  await press(`${QUESTION} .btn-secondary`, ESCAPE);
  await gone("the question to close", QUESTION);
  assert.match(await app.run(`return document.querySelector('${text}').value;`), /别丢下我$/);

  await press(text, ESCAPE);
  await question();
  await press(`${QUESTION} .confirm-danger`, ENTER);
  await gone("the quick entry to close", dialog);
  assert.equal(await focused(), "＋ 添加条目");
});

test("the Gantt rows by keyboard: Enter folds a project, Tab reaches its buttons; a timeline card unfolds on Enter", async () => {
  await nav("甘特图");
  const row = '[data-testid="gantt-project-row"]';
  await waitFor("the sample plan", () => exists(row));
  const addTask = ".gantt-toolbar-end .btn-primary";
  await press(addTask, TAB);
  assert.equal(await app.run(`return document.activeElement === document.querySelector('${row}');`), true);
  await press(row, ENTER);
  await waitFor(
    "the project folded",
    async () => (await app.run(`return document.querySelector('${row}').getAttribute("aria-expanded");`)) === "false",
  );
  await press(row, " ");
  await waitFor(
    "the project unfolded",
    async () => (await app.run(`return document.querySelector('${row}').getAttribute("aria-expanded");`)) === "true",
  );
  await press(row, TAB);
  assert.equal(await focused(), "在此项目下新建任务");
  await app.run(`document.activeElement.click();`);
  await waitFor("the task dialog", () => exists('[role="dialog"][aria-labelledby]'));
  await press('[role="dialog"] input[data-autofocus]', ESCAPE);
  await gone("the dialog to close", ".modal-container");
  assert.equal(await focused(), "在此项目下新建任务");

  await nav("时间线");
  const card = '[data-entry-id="k1"] .tl-body';
  await waitFor("the card", () => exists(card));
  await press(".page-container .btn-primary.btn-sm", TAB);
  assert.equal(await app.run(`return document.activeElement === document.querySelector('${card}');`), true);
  await press(card, ENTER);
  await waitFor(
    "the card unfolded",
    async () => (await app.run(`return document.querySelector('${card}').getAttribute("aria-expanded");`)) === "true",
  );
});

test("a Gantt row's + takes its hint away when the dialog it opens covers it", async () => {
  await nav("甘特图");
  const row = '[data-testid="gantt-project-row"]';
  await waitFor("the sample plan", () => exists(row));
  // The pointer over the row shows its buttons; WebKit keeps the hover while a dialog covers them.
  const origin = { "element-6066-11e4-a52e-4f735466cecf": await element(app, row) };
  await app.wd("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", origin, x: 0, y: 0 }],
      },
    ],
  });
  const plus = '[title="在此项目下新建任务"]';
  await waitFor("the row's buttons", () => exists(plus));
  await click(plus);
  await waitFor("the task dialog", () => exists(".modal-container"));
  assert.equal(await exists(plus), false, "the element whose tooltip would show over the dialog");
  await app.wd("DELETE", "/actions");
  await press('[role="dialog"] input[data-autofocus]', ESCAPE);
  await gone("the dialog to close", ".modal-container");
});
