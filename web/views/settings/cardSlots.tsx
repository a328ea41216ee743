// Places for the AI provider settings and the sync settings in the settings view.
// Each is filled by its own feature; until then it shows nothing.

export function AiProviderSettings() {
  return null;
}

export function SyncSettings() {
  return null;
}
