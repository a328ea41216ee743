// The sync card of the settings view: the connect form until a login succeeds,
// then the sync state and a button to sync by hand.
import { useState } from "react";
import type { ReactNode } from "react";
import { useAppStore } from "../../store/appStore";
import { isLoggedIn } from "../../store/sync";
import type { Entry } from "../../store/types";
import { admitServer, takeResumeAddress, wasResumed } from "./admit";
import { startSync, syncLogin, syncNow } from "./syncClient";

// Back from the reload that admitted a new server: show the card again.
if (wasResumed()) useAppStore.getState().setActiveView("settings");

const INPUT =
  "w-full px-[10px] py-[6px] rounded-[6px] border border-[var(--border-default)] bg-[var(--bg-input)] text-[var(--text-primary)] text-[12px] outline-none";
const BUTTON =
  "px-[14px] py-[6px] rounded-[6px] border border-[var(--accent)] bg-[var(--accent)] text-white text-[12px] cursor-pointer disabled:opacity-60 disabled:cursor-default self-start";

export function maskKey(key: string): string {
  return "••••••••" + (key.length > 8 ? key.slice(-4) : "");
}

export function pendingCount(entries: readonly Entry[], lastPushAt: number | null): number {
  if (lastPushAt === null) return entries.length;
  let n = 0;
  for (const e of entries) if ((typeof e.updatedAt === "number" ? e.updatedAt : 0) > lastPushAt) n++;
  return n;
}

function messageColor(message: string): string {
  if (message.includes("❌")) return "text-[#ef4444]";
  if (message.includes("✅")) return "text-[#10b981]";
  return "text-[var(--text-muted)]";
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between text-[12px]">
      <span className="text-[var(--text-secondary)]">{label}</span>
      {children}
    </div>
  );
}

export function SyncCard() {
  const meta = useAppStore((s) => s.syncMeta);
  const entries = useAppStore((s) => s.entries);
  const [resumed] = useState(takeResumeAddress);
  const [address, setAddress] = useState(() => resumed ?? useAppStore.getState().syncMeta.serverUrl);
  const [key, setKey] = useState(() => useAppStore.getState().syncMeta.cardKey);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState(resumed !== null ? "已允许连接该服务器，请再次输入同步密钥后连接" : "");

  async function connect() {
    const k = key.trim();
    const a = address.trim();
    if (k === "" || a === "") {
      setMessage("请输入服务器地址和同步密钥");
      return;
    }
    setBusy(true);
    setMessage("验证中...");
    try {
      const admission = await admitServer(a);
      if (admission.kind === "reloading") {
        setMessage("已允许连接该服务器，页面即将刷新...");
        return;
      }
      if (admission.kind === "error") {
        setMessage("❌ " + admission.error);
      } else {
        const result = await syncLogin(k, a);
        if (result.ok) {
          setMessage("验证成功，同步中...");
          const { pulled, pushed } = await startSync();
          setMessage(
            pulled && pushed ? "✅ 已连接 · 同步完成" : pulled || pushed ? "⚠️ 同步部分失败" : "❌ 已连接 · 同步失败",
          );
        } else {
          setMessage("❌ " + (result.error || "验证失败"));
        }
      }
    } catch {
      setMessage("❌ 网络错误，请检查服务器地址");
    }
    setBusy(false);
  }

  async function syncByHand() {
    setBusy(true);
    setMessage("同步中...");
    try {
      const result = await syncNow();
      setMessage(result.ok ? "✅ 同步完成" : "⚠️ 同步部分失败");
    } catch {
      setMessage("❌ 同步失败");
    }
    setBusy(false);
  }

  const pending = pendingCount(entries, meta.lastPushAt);
  return (
    <div className="flex flex-col gap-[10px]" data-testid="sync-settings">
      {isLoggedIn(meta) ? (
        <>
          <Row label="连接状态">
            {meta.wsConnected ? (
              <span className="font-semibold text-[#10b981]">🟢 实时连接</span>
            ) : (
              <span className="font-semibold text-[var(--text-muted)]">⚫ 轮询模式</span>
            )}
          </Row>
          <Row label="同步密钥">
            <span className="text-[var(--text-primary)]" data-testid="sync-key-mask">
              {maskKey(meta.cardKey)}
            </span>
          </Row>
          <Row label="待同步">
            {pending > 0 ? (
              <span className="text-[#f59e0b]">{pending} 条待推送</span>
            ) : (
              <span className="text-[#10b981]">已全部同步</span>
            )}
          </Row>
          <button type="button" className={BUTTON} disabled={busy} onClick={() => void syncByHand()}>
            🔄 立即同步
          </button>
        </>
      ) : (
        <>
          <input
            type="text"
            className={INPUT}
            placeholder="服务器地址 http://...:3000"
            aria-label="服务器地址"
            value={address}
            onChange={(e) => setAddress(e.target.value)}
          />
          <input
            type="password"
            className={INPUT}
            placeholder="同步密钥"
            aria-label="同步密钥"
            autoComplete="off"
            value={key}
            onChange={(e) => setKey(e.target.value)}
          />
          <button type="button" className={BUTTON} disabled={busy} onClick={() => void connect()}>
            {busy ? "连接中..." : "连接手机端同步"}
          </button>
        </>
      )}
      {message !== "" && <p className={`text-[11px] ${messageColor(message)}`}>{message}</p>}
    </div>
  );
}
