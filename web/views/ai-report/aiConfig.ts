// The AI provider settings, which only the shell's encrypted store holds.
import { inDesktopShell, invoke, type Invoke } from "../../store/bridge";
import { webAddress } from "../../shared/lib/webAddress";

export interface AiProviderConfig {
  endpoint: string;
  apiKey: string;
  model: string;
}

export interface ShellBridge {
  inShell: boolean;
  invoke: Invoke;
}

export const shellBridge: ShellBridge = { inShell: inDesktopShell, invoke };

const text = (v: unknown) => (typeof v === "string" ? v : "");

// The stored settings, or null when none are stored, the read fails or no shell is there.
export async function getAIConfig(bridge: ShellBridge = shellBridge): Promise<AiProviderConfig | null> {
  if (!bridge.inShell) return null;
  try {
    const reply = await bridge.invoke("get_encrypted_ai_config");
    if (!reply || typeof reply !== "object" || reply.found !== true) return null;
    return { endpoint: text(reply.endpoint), apiKey: text(reply.api_key), model: text(reply.model) };
  } catch {
    return null;
  }
}

// Null on success, else the store's error text.
export async function saveAIConfig(
  config: AiProviderConfig,
  bridge: ShellBridge = shellBridge,
): Promise<string | null> {
  const reply = await bridge.invoke("set_encrypted_ai_config", {
    endpoint: config.endpoint,
    apiKey: config.apiKey,
    model: config.model,
  });
  if (reply && typeof reply === "object" && reply.success === true) return null;
  const error = reply && typeof reply === "object" ? text(reply.error) : "";
  return error || "保存失败";
}

export async function deleteAIConfig(bridge: ShellBridge = shellBridge): Promise<void> {
  await bridge.invoke("delete_encrypted_ai_config");
}

// Why the AI request would refuse this endpoint, or null when it takes it: the
// shell sends the key only over https, or plain http to this computer.
export function endpointProblem(endpoint: string): string | null {
  const address = webAddress(endpoint);
  if (address?.protocol === "https:" && address.host !== "") return null;
  if (address?.protocol === "http:" && address.loopback) return null;
  return "端点地址须以 https:// 开头，只有本机地址可用 http://";
}
