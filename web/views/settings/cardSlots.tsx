// The AI provider settings and the sync settings, each from its own feature.
export { AiSettingsCard as AiProviderSettings } from "../ai-report/AiSettingsCard";

export function SyncSettings() {
  return null;
}
