import { useState } from "react";
import { checkContentUpdate } from "./contentUpdate";

export function ContentUpdateCard() {
  const [text, setText] = useState("");
  const shown = text === "" ? "点击按钮检查" : text;
  return (
    <div className="card p-[20px]" data-testid="content-update-card">
      <h3 className="settings-card-title">内容更新</h3>
      <p className="text-[11px] text-[var(--text-muted)] mb-[12px]">
        检查导出模板、预设标签等内容的更新（无需更新应用）
      </p>
      <div className="flex items-center justify-between gap-[12px]">
        <span
          className="text-[12px]"
          role="status"
          style={{ color: shown.includes("已更新") ? "var(--success)" : "var(--text-muted)" }}
        >
          {shown}
        </span>
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => void checkContentUpdate(setText)}>
          检查内容更新
        </button>
      </div>
    </div>
  );
}
