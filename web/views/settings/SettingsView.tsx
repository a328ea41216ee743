import { useEffect, useState, type ReactNode } from "react";
import { PRIVACY_URL } from "../../shared/lib/privacy";
import { inDesktopShell, invoke } from "../../store/bridge";
import { shellStorage } from "../../store/storage";
import { useStorageState } from "../../store/storageState";
import { openLink } from "../../shared/lib/openLink";
import { ShortcutSettings } from "./ShortcutSettings";
import { StorageUsagePanel } from "./StorageUsagePanel";
import "./settings.css";

// The cards that other features contribute; the main layout hands them in.
export interface SettingsCards {
  appUpdate: ReactNode;
  contentUpdate: ReactNode;
  aiProvider: ReactNode;
  sync: ReactNode;
}

const SYNC_UPLOAD = "只有在设置并登录多端同步后，记录才会上传到你填写的同步服务器。";
const MIGRATES = "升级时自动迁移，不会丢失。";

// Where the records are kept: the program's own database, or the browser's storage.
export function whereText(inProgram: boolean, path: string): string {
  if (!inProgram) return `所有数据存储在本地浏览器中。${SYNC_UPLOAD}${MIGRATES}`;
  const folder = path ? `（${path}）` : "";
  return `工作记录保存在本程序自己的数据库中，位于这台电脑上你的用户资料文件夹里${folder}。${SYNC_UPLOAD}${MIGRATES}`;
}

function useAppVersion(): string {
  const [version, setVersion] = useState("...");
  useEffect(() => {
    if (!inDesktopShell) return;
    let live = true;
    invoke("get_app_version").then(
      (v) => {
        if (live && typeof v === "string" && v !== "") setVersion(v);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

export function SettingsView({ cards }: { cards: SettingsCards }) {
  const version = useAppVersion();
  const recordsPath = useStorageState((s) => s.disk?.recordsPath ?? "");
  return (
    <div className="page-container max-w-[640px]">
      <div className="sec-hd !justify-start !gap-[8px]">
        <h2 className="sec-title">设置</h2>
        <span className="sec-sub">应用版本与更新管理</span>
      </div>

      <div className="card p-[20px]" data-testid="info-card">
        <div className="flex items-center gap-[12px] mb-[16px]">
          <div className="settings-tile" aria-hidden="true">
            <svg
              width="18"
              height="18"
              viewBox="0 0 24 24"
              fill="none"
              stroke="#fff"
              strokeWidth="2.3"
              strokeLinecap="round"
              strokeLinejoin="round"
            >
              <rect x="3" y="3" width="18" height="18" rx="4" />
              <path d="M8 9h8M8 12h4M8 15h6" />
            </svg>
          </div>
          <div>
            <div className="text-[15px] font-bold text-[var(--text-primary)] leading-[1.4]">Scribwell</div>
            <div className="text-[12px] text-[var(--text-muted)]">桌面周报管理工具</div>
          </div>
        </div>
        <div className="text-[12px] text-[var(--text-secondary)] leading-[1.8]" data-testid="app-version">
          当前版本：<span className="font-semibold text-[var(--accent)]">v{version}</span>
        </div>
      </div>

      <ShortcutSettings />
      {cards.appUpdate}
      {cards.contentUpdate}

      <div className="card p-[20px] settings-slot-frame">{cards.aiProvider}</div>

      <div className="card p-[20px]" data-testid="sync-card">
        <h3 className="settings-card-title">🔄 多端同步</h3>
        {cards.sync}
      </div>

      <div className="card p-[20px]" data-testid="data-card">
        <h3 className="settings-card-title">数据管理</h3>
        <StorageUsagePanel />
        <p className="text-[11px] text-[var(--text-muted)] mb-[10px]" data-testid="data-note">
          {whereText(shellStorage() !== undefined, recordsPath)}
        </p>
        <button
          type="button"
          className="btn-secondary mt-[14px] !text-[12px] !px-[14px] !py-[6px]"
          onClick={() => openLink(PRIVACY_URL)}
        >
          📄 隐私政策
        </button>
      </div>
    </div>
  );
}
