import { endProgram } from "../../store/bridge";
import type { StatusLineValue, UpdatePromptInfo } from "./startupStatus";
import { INSTALL_COLORS, installUpdateNow, lastUpdateFailure } from "./updateStatus";

interface PromptProps {
  prompt: UpdatePromptInfo;
  line: StatusLineValue;
  onLine: (line: StatusLineValue) => void;
  onDismiss: () => void;
}

// A forced update takes the whole window; an optional one is a banner in the start-up panel.
export function UpdatePrompt(props: PromptProps) {
  return props.prompt.forced ? <ForcedUpdateScreen {...props} /> : <UpdateBanner {...props} />;
}

// The only way on from here is a new version or ending the program.
function ForcedUpdateScreen({ prompt, line, onLine }: PromptProps) {
  return (
    <div className="startup-screen">
      <div className="startup-card forced" role="alertdialog" aria-labelledby="forced-title">
        <div className="text-[48px] leading-[1.2] mb-[12px]">⚠️</div>
        <h1 id="forced-title" className="text-[18px] font-bold text-[var(--danger)] mb-[8px]">
          此版本已停止支持，必须更新
        </h1>
        <p className="text-[13px] text-[var(--text-secondary)] mb-[6px]">
          当前版本：{prompt.current} → 最新版本：{String(prompt.latest)}
        </p>
        <p className="text-[12px] text-[var(--text-muted)] mb-[20px]">正在检查更新...</p>
        <div className="flex justify-center gap-[12px]">
          <button
            type="button"
            className="btn-primary"
            onClick={() => void installUpdateNow((text, color) => onLine({ text, color }))}
          >
            立即更新
          </button>
          <button type="button" className="startup-quit" onClick={endProgram}>
            退出程序
          </button>
        </div>
        <StartupLine line={line} />
      </div>
    </div>
  );
}

// The start-up screens are what the user sees first after a restart, so a
// failed update is told here too.
export function StartupLine({ line }: { line: StatusLineValue }) {
  const failure = lastUpdateFailure();
  return (
    <>
      <div className="startup-line" style={{ color: line.color }} data-testid="startup-line">
        {line.text}
      </div>
      {failure !== null && (
        <div className="startup-line" style={{ color: INSTALL_COLORS.failed, marginTop: 6 }} role="alert">
          {failure}
        </div>
      )}
    </>
  );
}

function UpdateBanner({ prompt, onDismiss }: PromptProps) {
  return (
    <div className="startup-banner" role="status">
      <div className="flex-1 min-w-0 text-[12px] leading-[1.6]">
        <b className="text-[var(--text-primary)]">新版本 {String(prompt.latest)} 已发布</b>
        <span className="text-[var(--text-secondary)]">（当前 {prompt.current}）— 可正常使用，建议更新</span>
      </div>
      <button type="button" className="startup-banner-close" title="关闭" aria-label="关闭" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}
