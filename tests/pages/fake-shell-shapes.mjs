// @ts-check
// Read by the type checker only: the fake shell's answers have the shapes that
// the description of the commands gives, so an answer off its command's shape
// does not compile.
import { fakeShellScript } from "./harness.mjs";

export const OFF_SHAPE = [
  // @ts-expect-error the answer of check_content_update given to get_changelog
  () => fakeShellScript({ get_changelog: { ok: true, data: "x" } }),
  // @ts-expect-error the settings' keys as the page names them, not as the shell answers them
  () => fakeShellScript({ get_encrypted_ai_config: { found: true, apiKey: "k", endpoint: "e", model: "m" } }),
  // @ts-expect-error a version as a number
  () => fakeShellScript({ get_app_version: 292 }),
  // @ts-expect-error a command the shell does not have
  () => fakeShellScript({ get_app_versions: "2.9.2" }),
];

export const ON_SHAPE = () =>
  fakeShellScript(
    { get_app_version: "2.9.2", set_sync_server: null, "plugin:updater|check": null },
    { "plugin:updater|check": "network: 无法连接更新服务器（Network error: x）" },
  );
