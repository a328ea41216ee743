import { useEffect, useState } from "react";
import { bindingOf, readStoredBindings, type ShortcutAction } from "../../shared/lib/shortcuts";
import { recordingOutcome, SHORTCUT_ACTIONS, storeCombination } from "./keybindings";

export function ShortcutSettings() {
  const [recording, setRecording] = useState<ShortcutAction | null>(null);
  // Only to draw again after a write; the rows read storage on every render.
  const [, setWritten] = useState(0);

  useEffect(() => {
    if (recording === null) return;
    const onKey = (e: KeyboardEvent) => {
      // Nothing else on the page sees a press while a combination is being recorded.
      e.preventDefault();
      e.stopImmediatePropagation();
      const outcome = recordingOutcome(e);
      if (outcome.kind === "cancel") setRecording(null);
      else if (outcome.kind === "store" && storeCombination(recording, outcome.combo)) {
        setRecording(null);
        setWritten((n) => n + 1);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [recording]);

  const bindings = readStoredBindings();
  return (
    <div className="card p-[20px]" data-testid="shortcut-card">
      <h3 className="settings-card-title">快捷键</h3>
      <p className="text-[11px] text-[var(--text-muted)] mb-[12px]">
        自定义全局快捷键。点击"修改"后按下新组合键即保存，生效无需重启。
      </p>
      <div className="flex flex-col gap-[8px]">
        {SHORTCUT_ACTIONS.map((a) => {
          const active = recording === a.id;
          return (
            <div key={a.id} className="flex items-center justify-between" data-action={a.id}>
              <span className="text-[12px] text-[var(--text-secondary)]">{a.label}</span>
              <div className="flex items-center gap-[8px]">
                <kbd className={active ? "shortcut-cap recording" : "shortcut-cap"}>
                  {active ? "按下新快捷键…" : bindingOf(bindings, a.id)}
                </kbd>
                <button
                  type="button"
                  className={active ? "btn btn-sm shortcut-btn cancel" : "btn btn-sm shortcut-btn"}
                  aria-label={active ? `取消修改${a.label}` : `修改${a.label}`}
                  onClick={() => setRecording(active ? null : a.id)}
                >
                  {active ? "取消" : "修改"}
                </button>
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}
