import type { CommandAnswer } from "../../store/bridge";
import { readItem, writeItem } from "../../store/storage";
import { cutText, NOTICE_MAX, VERSION_MAX } from "./textLimits";

export type StartupStatus = CommandAnswer<"init_check">;

export interface UpdatePromptInfo {
  latest: string | null;
  current: string;
  forced: boolean;
}

export interface StatusLineValue {
  text: string;
  color: string;
}

export const LAST_CHANGELOG_KEY = "sw-last-changelog-ver";

export const LINE_COLORS = { waiting: "#999", warning: "#f59e0b", failed: "#dc3545" } as const;

export const INITIAL_LINE: StatusLineValue = { text: "正在初始化...", color: LINE_COLORS.waiting };

// The shell's answer, read field by field; anything but an object is a fault.
// The server's texts are cut to what the panel can show.
export function readStartupStatus(answer: unknown): StartupStatus {
  if (answer === null || typeof answer !== "object" || Array.isArray(answer)) throw "init_check gave no status object";
  const a = answer as Record<string, unknown>;
  return {
    current_version: typeof a.current_version === "string" ? a.current_version : "",
    force_update: a.force_update === true,
    is_downgrade: a.is_downgrade === true,
    latest_version: typeof a.latest_version === "string" ? cutText(a.latest_version, VERSION_MAX) : null,
    needs_update: a.needs_update === true,
    notice: typeof a.notice === "string" && a.notice !== "" ? cutText(a.notice, NOTICE_MAX) : "暂无公告",
  };
}

// What the step shows for an answer: a prompt (forced screen or banner) and a warning line.
export function startupChoice(s: StartupStatus): { prompt: UpdatePromptInfo | null; line: StatusLineValue | null } {
  const prompt = s.needs_update
    ? { latest: s.latest_version, current: s.current_version, forced: s.force_update }
    : null;
  const line = s.is_downgrade
    ? {
        text: `⚠️ 服务器版本(${s.latest_version})低于客户端(${s.current_version})，可能为伪造服务器`,
        color: LINE_COLORS.warning,
      }
    : null;
  return { prompt, line };
}

export function failureLine(error: unknown): StatusLineValue {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  return { text: `初始化失败: ${text}`, color: LINE_COLORS.failed };
}

export function lastChangelogVersion(): string | null {
  return readItem(LAST_CHANGELOG_KEY);
}

// A refused write only shows the dialog again at the next start.
export function rememberChangelogVersion(version: string): void {
  writeItem(LAST_CHANGELOG_KEY, version);
}

// The version whose what's-new dialog is due, or null to pass on at once.
export function whatsNewDue(status: StartupStatus | null, last: string | null): string | null {
  const version = status?.current_version ?? "";
  return version !== "" && version !== last ? version : null;
}

export function changelogFallback(version: string): string {
  return `## Scribwell v${version}\n\n新版本已安装，请查看更新日志了解最新变化。`;
}

// The page repeats the shell's test of a usable changelog.
export function changelogText(version: string, answer: unknown): string {
  if (answer !== null && typeof answer === "object") {
    const { found, content } = answer as { found?: unknown; content?: unknown };
    if (
      found === true &&
      typeof content === "string" &&
      content !== "" &&
      content !== "null" &&
      !content.startsWith("error") &&
      !content.startsWith("<!") &&
      !content.startsWith("<html")
    )
      return content;
  }
  return changelogFallback(version);
}
