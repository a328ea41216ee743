// The AI provider settings inside the settings view's card frame. The shell's
// encrypted store alone keeps them; the page holds no copy.
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { deleteAIConfig, endpointProblem, getAIConfig, saveAIConfig, shellBridge, type ShellBridge } from "./aiConfig";
import { explained, failureMessage } from "./generate";

interface Message {
  ok: boolean;
  text: string;
}

// The encrypted store's refusals are English ("Write error: …").
const SAVE_FAILED = "保存失败，配置未能写入本机";

const fieldLabel = "block text-[11px] font-semibold text-[var(--text-secondary)] mb-1";

function Field({
  label,
  ...input
}: {
  label: string;
  type: "url" | "password" | "text";
  value: string;
  onChange: (e: ChangeEvent<HTMLInputElement>) => void;
  placeholder: string;
  autoComplete?: string;
}) {
  return (
    <label>
      <span className={fieldLabel}>{label}</span>
      <input className="f-input" spellCheck={false} {...input} />
    </label>
  );
}

export function AiSettingsCard({ bridge = shellBridge }: { bridge?: ShellBridge }) {
  const [endpoint, setEndpoint] = useState("");
  const [apiKey, setApiKey] = useState("");
  const [model, setModel] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  // What the user types before the stored settings arrive is kept.
  const typed = useRef(false);

  useEffect(() => {
    let live = true;
    void getAIConfig(bridge).then((c) => {
      if (!live || !c || typed.current) return;
      setEndpoint(c.endpoint);
      setApiKey(c.apiKey);
      setModel(c.model);
    });
    return () => {
      live = false;
    };
  }, [bridge]);

  const change = (set: (v: string) => void) => (e: ChangeEvent<HTMLInputElement>) => {
    typed.current = true;
    set(e.target.value);
  };

  const save = async () => {
    // Said now, not at the first generation: an address the request refuses is not stored.
    const problem = endpoint.trim() === "" ? null : endpointProblem(endpoint);
    if (problem) {
      setMessage({ ok: false, text: `未保存：${problem}` });
      return;
    }
    setBusy(true);
    try {
      const error = await saveAIConfig({ endpoint, apiKey, model }, bridge);
      setMessage(
        error ? { ok: false, text: explained(SAVE_FAILED, error) } : { ok: true, text: "已保存，下次生成时生效" },
      );
    } catch (e) {
      setMessage({ ok: false, text: explained(SAVE_FAILED, failureMessage(e)) });
    } finally {
      setBusy(false);
    }
  };

  const clear = async () => {
    setBusy(true);
    try {
      await deleteAIConfig(bridge);
      typed.current = true;
      setEndpoint("");
      setApiKey("");
      setModel("");
      setMessage({ ok: true, text: "已清除 AI 配置" });
    } catch (e) {
      setMessage({ ok: false, text: explained("清除失败", failureMessage(e)) });
    } finally {
      setBusy(false);
    }
  };

  const disabled = busy || !bridge.inShell;

  return (
    <div data-testid="ai-settings-card">
      <h3 className="text-[13px] font-semibold text-[var(--text-primary)] mb-[14px]">🤖 AI 服务配置</h3>
      <div className="flex flex-col gap-3">
        <Field
          label="API 端点"
          type="url"
          value={endpoint}
          onChange={change(setEndpoint)}
          placeholder="https://api.deepseek.com/v1/chat/completions"
        />
        <Field
          label="API Key"
          type="password"
          value={apiKey}
          onChange={change(setApiKey)}
          placeholder="sk-..."
          autoComplete="off"
        />
        <Field label="模型" type="text" value={model} onChange={change(setModel)} placeholder="deepseek-chat" />
      </div>
      <div className="flex items-center gap-2 mt-4">
        <button type="button" className="btn btn-primary btn-sm" disabled={disabled} onClick={() => void save()}>
          保存
        </button>
        <button type="button" className="btn btn-secondary btn-sm" disabled={disabled} onClick={() => void clear()}>
          清除
        </button>
        {message && (
          <span
            role={message.ok ? "status" : "alert"}
            className={`text-[11.5px] ${message.ok ? "text-[var(--success)]" : "text-[var(--danger)]"}`}
          >
            {message.ok ? `✓ ${message.text}` : message.text}
          </span>
        )}
      </div>
      <p className="text-[11px] text-[var(--text-muted)] mt-3">
        {bridge.inShell ? "配置经加密后仅保存在本机，用于 AI 周报生成。" : "AI 配置仅在桌面应用中可用。"}
      </p>
    </div>
  );
}

// The name under which the settings view hosts the card.
export { AiSettingsCard as AiProviderSettings };
