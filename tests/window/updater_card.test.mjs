// The settings view's update card in the real program, on a copy of its
// executable in a private folder: a long download shows how far it is, and a
// signed file that is no program for this computer (a Windows "MZ" file, an
// ELF of another processor) is refused in Chinese, with the program answering
// and its executable as it was.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, rmSync } from "node:fs";
import { cardLine, openUpdateCard, pressCheck, privateCopyOfProgram, updateServer } from "./updates.mjs";

const { folder, copy } = privateCopyOfProgram("sw-update-card-");
const { openMainLayout, startProgram, waitFor } = await import("./lib.mjs");

const installed = readFileSync(copy);
let updates;
let app;

before(async () => {
  updates = await updateServer();
  app = await startProgram({ name: "updater-card", env: updates.env });
  await openMainLayout(app);
  await waitFor("the update card", () => openUpdateCard(app));
});
after(async () => {
  await app?.close();
  updates?.close();
  rmSync(folder, { recursive: true, force: true });
});

const cardShows = (what, test) =>
  waitFor(what, async () => {
    const line = await cardLine(app);
    return test(line) ? line : null;
  });

function assertUntouched() {
  assert.ok(readFileSync(copy).equals(installed), "the executable is as it was");
  assert.deepEqual(readdirSync(folder), ["scribwell"], "nothing waits beside it");
}

test("a long download shows how far it is; the Windows program it brings is refused in Chinese", async () => {
  const letGo = updates.offer(Buffer.concat([Buffer.from("MZ\x90\x00", "latin1"), Buffer.alloc(400000, 7)]), {
    hold: true,
  });
  await pressCheck(app);
  await cardShows("half the download", (line) => line === "下载中... 50%");
  letGo();
  const told = await cardShows("the refusal", (line) => line.startsWith("更新包"));
  assert.equal(told, "更新包不是适用于本机的程序，已停止安装（the update is not an ELF executable）");
  assertUntouched();
  assert.equal(await app.run(`return !!window.__SW__.updater;`), true, "the page still answers");
});

test("a signed ELF built for another processor is refused in Chinese", async () => {
  const offered = Buffer.from(installed);
  // e_machine, two bytes at offset 18 of the ELF header: AArch64 (183) here, or x86-64 (62) on an AArch64 machine.
  const own = offered.readUInt16LE(18);
  const other = own === 62 ? 183 : 62;
  offered.writeUInt16LE(other, 18);
  updates.offer(offered);
  await pressCheck(app);
  const told = await cardShows("the refusal", (line) => line.includes("another processor"));
  assert.equal(
    told,
    `更新包不是适用于本机的程序，已停止安装（the update is built for another processor (ELF machine ${other}, this computer's is ${own})）`,
  );
  assertUntouched();
  assert.equal(await app.run(`return !!window.__SW__.updater;`), true, "the page still answers");
});
