import { useCallback, useEffect, useRef, useState } from "react";
import { inDesktopShell, invoke } from "../../store/bridge";
import { LineIcon } from "../../shared/ui/icons";
import { ChangelogDialog } from "./ChangelogDialog";
import {
  failureLine,
  INITIAL_LINE,
  lastChangelogVersion,
  readStartupStatus,
  rememberChangelogVersion,
  startupChoice,
  whatsNewDue,
  type StartupStatus,
  type StatusLineValue,
  type UpdatePromptInfo,
} from "./startupStatus";
import { StartupLine, UpdatePrompt } from "./UpdatePrompt";
import "./updates.css";

// How long the panel stays before the what's-new check; longer after a failure,
// so that its line can be read.
export const PANEL_MS = 1200;
export const FAILED_PANEL_MS = 3000;
// The shell gives up on the content service after 10 s; should its answer still
// not come, the step takes its failure path rather than wait on.
export const STARTUP_DEADLINE_MS = 15000;
export const DEADLINE_TEXT = `启动检查超过 ${STARTUP_DEADLINE_MS / 1000} 秒仍未完成`;

type Phase = "waiting" | "forced" | "panel" | "failed";

function askStatus(): Promise<StartupStatus> {
  if (!inDesktopShell) return Promise.reject("not running inside the desktop shell");
  return invoke("init_check").then(readStartupStatus);
}

export function StartupStatusStep({ onDone }: { onDone: () => void }) {
  const [phase, setPhase] = useState<Phase>("waiting");
  const [status, setStatus] = useState<StartupStatus | null>(null);
  const [prompt, setPrompt] = useState<UpdatePromptInfo | null>(null);
  const [bannerDismissed, setBannerDismissed] = useState(false);
  const [line, setLine] = useState<StatusLineValue>(INITIAL_LINE);
  const [whatsNewVersion, setWhatsNewVersion] = useState("");
  const [whatsNewOpen, setWhatsNewOpen] = useState(false);

  // One request per step, however often it is drawn or its effects rerun.
  const request = useRef<Promise<StartupStatus> | null>(null);
  // The answer or the deadline, whichever comes first; the other is ignored.
  const settled = useRef(false);
  useEffect(() => {
    let live = true;
    request.current ??= askStatus();
    const fail = (e: unknown) => {
      if (!live || settled.current) return;
      settled.current = true;
      setLine(failureLine(e));
      setPhase("failed");
    };
    const deadline = setTimeout(() => fail(DEADLINE_TEXT), STARTUP_DEADLINE_MS);
    request.current.then((s) => {
      if (!live || settled.current) return;
      settled.current = true;
      const choice = startupChoice(s);
      setStatus(s);
      setPrompt(choice.prompt);
      if (choice.line) setLine(choice.line);
      setPhase(choice.prompt?.forced ? "forced" : "panel");
    }, fail);
    return () => {
      live = false;
      clearTimeout(deadline);
    };
  }, []);

  const done = useRef(false);
  const finish = useCallback(() => {
    if (done.current) return;
    done.current = true;
    onDone();
  }, [onDone]);

  useEffect(() => {
    if (phase !== "panel" && phase !== "failed") return;
    const timer = setTimeout(
      () => {
        const version = whatsNewDue(status, lastChangelogVersion());
        if (version === null) finish();
        else {
          setWhatsNewVersion(version);
          setWhatsNewOpen(true);
        }
      },
      phase === "failed" ? FAILED_PANEL_MS : PANEL_MS,
    );
    return () => clearTimeout(timer);
  }, [phase, status, finish]);

  const closeWhatsNew = useCallback(() => {
    setWhatsNewOpen(false);
    if (whatsNewVersion !== "") rememberChangelogVersion(whatsNewVersion);
    finish();
  }, [whatsNewVersion, finish]);

  if (phase === "forced" && prompt)
    return <UpdatePrompt prompt={prompt} line={line} onLine={setLine} onDismiss={() => {}} />;

  return (
    <div className="startup-screen">
      <div className="startup-card panel">
        {prompt && !prompt.forced && !bannerDismissed && (
          <UpdatePrompt prompt={prompt} line={line} onLine={setLine} onDismiss={() => setBannerDismissed(true)} />
        )}
        <div className="flex flex-col items-center mb-[20px]">
          <div className="startup-mark" aria-hidden="true">
            <LineIcon size={24} stroke="#fff">
              <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
              <path d="M14 2v6h6M8 13h8M8 17h8M8 9h2" />
            </LineIcon>
          </div>
          <h1 className="mt-[12px] text-[18px] font-bold text-[var(--text-primary)]">Scribwell</h1>
          <div className="text-[12px] text-[var(--text-muted)]">桌面周报管理工具</div>
        </div>
        <div className="startup-notice">
          <div className="text-[10px] font-semibold text-[var(--text-muted)] mb-[4px]">📢 公告</div>
          <div
            className="startup-notice-text text-[12px] text-[var(--text-secondary)] whitespace-pre-wrap break-words"
            data-testid="startup-notice"
          >
            {status ? status.notice : "加载中..."}
          </div>
        </div>
        <div className="text-center text-[10px] text-[var(--text-muted)] mt-[12px]" data-testid="startup-version">
          📌 当前版本：{status ? status.current_version : "..."}
        </div>
        <StartupLine line={line} />
      </div>
      {whatsNewOpen && <ChangelogDialog version={whatsNewVersion} onClose={closeWhatsNew} />}
    </div>
  );
}
