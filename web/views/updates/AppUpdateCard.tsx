import { useState, useSyncExternalStore } from "react";
import { checkForUpdate, getUpdateStatus, statusLine, subscribeUpdateStatus } from "./updateStatus";

export function AppUpdateCard() {
  const status = useSyncExternalStore(subscribeUpdateStatus, getUpdateStatus);
  const [busy, setBusy] = useState(false);
  const line = statusLine(status);
  const waiting = busy || status.state === "downloading";

  const onCheck = () => {
    setBusy(true);
    void checkForUpdate().finally(() => setBusy(false));
  };

  return (
    <div className="card p-[20px]" data-testid="app-update-card">
      <h3 className="settings-card-title">应用更新</h3>
      <div className="flex items-center justify-between gap-[12px]">
        <span className="text-[12px]" style={{ color: line.color }} role="status">
          {line.text}
        </span>
        <button type="button" className="btn btn-secondary btn-sm" disabled={waiting} onClick={onCheck}>
          {waiting ? "检查中..." : "检查更新"}
        </button>
      </div>
      {status.state === "ready" && (
        <div
          className="mt-[12px] px-[12px] py-[8px] text-[12px] rounded-[8px]"
          style={{
            color: "var(--success)",
            background: "rgba(34,197,94,0.08)",
            border: "1px solid rgba(34,197,94,0.15)",
          }}
        >
          新版本已下载完成，下次启动应用时将自动安装。
        </div>
      )}
    </div>
  );
}
