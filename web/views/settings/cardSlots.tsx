// The AI provider settings and the sync settings, each from its own feature.
export { AiSettingsCard as AiProviderSettings } from "../ai-report/AiSettingsCard";
export { SyncCard as SyncSettings } from "../sync/SyncCard";
