// @vitest-environment node
// The page's command map is the one the description of the commands gives; the
// shell's table is checked against the same description by its own unit test.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import {
  MAP_FILE,
  answerFault,
  callFault,
  generateMap,
  matchesType,
  readDescription,
  refusalFault,
} from "../../tools/shell-commands.mjs";
import type { FakeAnswers } from "./testing";

describe("the page's command map", () => {
  it("is generated from the description of the commands", async () => {
    expect(readFileSync(MAP_FILE, "utf8"), "run node tools/shell-commands.mjs").toBe(await generateMap());
  });
});

describe("checking a fake shell's calls and answers", () => {
  const description = readDescription();

  it.each([
    ["set_encrypted_ai_config", { endpoint: "e", apiKey: "k", model: "m" }, null],
    [
      "set_encrypted_ai_config",
      { endpoint: "e", api_key: "k", model: "m" },
      "set_encrypted_ai_config reads no argument api_key",
    ],
    ["set_encrypted_ai_config", { endpoint: "e", model: "m" }, "set_encrypted_ai_config needs the argument apiKey"],
    ["get_changelog", { version: 2 }, "get_changelog takes version as string, not 2"],
    [
      "ai_summarize",
      { data: "{}", template: "brief", endpoint: "e", apiKey: "k", model: "m", systemPrompt: null },
      null,
    ],
    ["set_sync_server", {}, null],
    ["get_app_version", {}, null],
    ["get_app_versions", {}, "no command get_app_versions"],
  ])("%s %j", (cmd, args, fault) => {
    expect(callFault(description, cmd, args, matchesType)).toBe(fault);
  });

  const FIGURES = { free_bytes: 4e10, records_bytes: 2e6, records_path: "/r/records.sqlite", warn_below_bytes: 1e7 };
  it.each([
    ["get_encrypted_ai_config", { found: false }, true],
    ["get_encrypted_ai_config", { found: true, api_key: "k", endpoint: "e", model: "m" }, true],
    ["get_encrypted_ai_config", { found: true, apiKey: "k", endpoint: "e", model: "m" }, false],
    ["get_encrypted_ai_config", { found: true }, false],
    ["storage_status", { ...FIGURES, message: "", notices: ["x"], writable: true }, true],
    ["storage_status", { ...FIGURES, message: "", notices: [1], writable: true }, false],
    ["storage_status", { ...FIGURES, free_bytes: "40 GB", message: "", notices: [], writable: true }, false],
    ["set_sync_server", null, true],
    ["set_sync_server", "http://127.0.0.1:8080", true],
    ["open_url", undefined, false],
  ])("%s answering %j", (cmd, answer, fits) => {
    expect(answerFault(description, cmd, answer, matchesType) === null).toBe(fits);
  });

  it.each([
    ["ai_summarize", "report_not_json: AI response is not valid JSON: x", true],
    [
      "ai_summarize",
      "invalid args `data` for command `ai_summarize`: command ai_summarize missing required key data",
      true,
    ],
    ["ai_summarize", "AI response is not valid JSON: x", false],
    ["ai_summarize", "not_web_address: set_sync_server: not an http or https server address", false],
    ["ai_summarize", "report_not_json", false],
    ["set_sync_server", "ipv6_address: set_sync_server: an IPv6 address cannot be admitted", true],
    ["get_changelog", "anything at all", true],
  ])("%s refused with %j", (cmd, text, fits) => {
    expect(refusalFault(description, cmd, text) === null).toBe(fits);
  });
});

// Checked by the type checker: a fake's answer off its command's shape does not compile.
export const OFF_SHAPE: FakeAnswers[] = [
  // @ts-expect-error the answer of check_content_update given to get_changelog
  { get_changelog: { ok: true, data: "x" } },
  // @ts-expect-error the settings' keys as the page names them, not as the shell answers them
  { get_encrypted_ai_config: { found: true, apiKey: "k", endpoint: "e", model: "m" } },
  // @ts-expect-error a version as a number
  { get_app_version: () => 292 },
];
