import { describe, expect, it } from "vitest";
import STARTUP_STATUS from "../../../tests/support/startup-status.json";
import { changelogText, readStartupStatus, startupChoice, whatsNewDue, type StartupStatus } from "./startupStatus";

const base: StartupStatus = STARTUP_STATUS;

describe("startupChoice", () => {
  it.each([
    ["up to date", {}, null, null],
    [
      "forced and newer",
      { needs_update: true, force_update: true, latest_version: "2.9.3" },
      { latest: "2.9.3", current: "2.9.2", forced: true },
      null,
    ],
    [
      "newer, optional",
      { needs_update: true, latest_version: "3.0.0" },
      { latest: "3.0.0", current: "2.9.2", forced: false },
      null,
    ],
    // A forced flag on an older version neither forces nor offers anything, but warns.
    [
      "forced but older",
      { force_update: true, is_downgrade: true, latest_version: "2.9.1" },
      null,
      "⚠️ 服务器版本(2.9.1)低于客户端(2.9.2)，可能为伪造服务器",
    ],
    [
      "null version text",
      { is_downgrade: true, latest_version: "null" },
      null,
      "⚠️ 服务器版本(null)低于客户端(2.9.2)，可能为伪造服务器",
    ],
  ])("%s", (_, change, prompt, warning) => {
    const choice = startupChoice({ ...base, ...change });
    expect(choice.prompt).toEqual(prompt);
    expect(choice.line).toEqual(warning === null ? null : { text: warning, color: "#f59e0b" });
  });
});

describe("readStartupStatus", () => {
  it("reads the shell's answer and rejects what is no object", () => {
    expect(readStartupStatus({ ...base, latest_version: null, notice: "维护通知" })).toEqual({
      ...base,
      latest_version: null,
      notice: "维护通知",
    });
    expect(readStartupStatus({ needs_update: "true", current_version: 3 })).toEqual({
      ...base,
      current_version: "",
      latest_version: null,
    });
    for (const bad of [null, "2.9.2", [base], 7]) expect(() => readStartupStatus(bad)).toThrow();
  });
});

describe("whatsNewDue", () => {
  it.each([
    [base, null, "2.9.2"],
    [base, "2.9.1", "2.9.2"],
    [base, "2.9.2", null],
    [{ ...base, current_version: "" }, null, null],
    [null, null, null],
  ])("%o after %j -> %j", (status, last, due) => {
    expect(whatsNewDue(status, last)).toBe(due);
  });
});

describe("changelogText", () => {
  const fallback = "## Scribwell v2.9.2\n\n新版本已安装，请查看更新日志了解最新变化。";
  it.each([
    [{ found: true, content: "## 2.9.2\n- 新增甘特图" }, "## 2.9.2\n- 新增甘特图"],
    [{ found: true, content: "<HTML>odd</HTML>" }, "<HTML>odd</HTML>"],
    [{ found: true, content: "<html><body>" }, fallback],
    [{ found: true, content: "<!doctype html>" }, fallback],
    [{ found: true, content: "errors: none" }, fallback],
    [{ found: true, content: "null" }, fallback],
    [{ found: true, content: "" }, fallback],
    [{ found: true, content: 5 }, fallback],
    [{ found: false, content: "text" }, fallback],
    [null, fallback],
  ])("%o", (answer, text) => {
    expect(changelogText("2.9.2", answer)).toBe(text);
  });
});
