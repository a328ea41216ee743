// The sync card of the settings view: the connect form until a login succeeds,
// then the sync state and a button to sync by hand.
import { useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import { useAppStore } from "../../store/appStore";
import { heldIds, isLoggedIn, pendingChanges, syncAccount } from "../../store/syncBooks";
import type { Entry } from "../../store/types";
import { admitServer, takeResumed, wasResumed } from "./admit";
import type { Typed } from "./admit";
import { MAX_ANSWER_BYTES, startSync, syncLogin, syncNow } from "./syncClient";
import type { StartResult, SyncOutcome } from "./syncClient";

// Back from the reload that admitted a new server: show the card again.
if (wasResumed()) useAppStore.getState().setActiveView("settings");

const INPUT =
  "w-full px-[10px] py-[6px] rounded-[6px] border border-[var(--border-default)] bg-[var(--bg-input)] text-[var(--text-primary)] text-[12px] outline-none";
const BUTTON =
  "px-[14px] py-[6px] rounded-[6px] border border-[var(--accent)] bg-[var(--accent)] text-white text-[12px] cursor-pointer disabled:opacity-60 disabled:cursor-default self-start";

export const LOGIN_LOST_TEXT = "❌ 登录已失效，请重新连接";
const NOT_STORED_TEXT = "❌ 收到的记录无法保存到本机，未被采用";
export const TOO_LARGE_TEXT = `❌ 同步服务器发来的数据超过 ${MAX_ANSWER_BYTES / 1024 / 1024} MB，未被采用`;

export function maskKey(key: string): string {
  return "••••••••" + (key.length > 8 ? key.slice(-4) : "");
}

const stamped = (e: Entry) => typeof e.updatedAt === "number" && e.updatedAt > 0;

// The entries the next push sends: those changed here since the push that
// carried them, or, before this device's first push to the key, every stamped
// one; entries kept from another sync key are not among them.
export function pendingCount(entries: readonly Entry[]): number {
  const full = syncAccount()?.full ?? true;
  const changed = pendingChanges().entry;
  const held = heldIds().entry;
  let n = 0;
  for (const e of entries) if (!held.has(e.id) && (changed.has(e.id) || (full && stamped(e)))) n++;
  return n;
}

export function heldCount(entries: readonly Entry[]): number {
  const held = heldIds().entry;
  if (held.size === 0) return 0;
  let n = 0;
  for (const e of entries) if (held.has(e.id)) n++;
  return n;
}

export function loginText(r: StartResult): string {
  if (r.loginLost) return LOGIN_LOST_TEXT;
  if (r.notStored) return NOT_STORED_TEXT;
  if (r.tooLarge) return TOO_LARGE_TEXT;
  if (r.pulled && r.pushed) return "✅ 已连接 · 同步完成";
  return r.pulled || r.pushed ? "⚠️ 同步部分失败" : "❌ 已连接 · 同步失败";
}

export function syncText(r: SyncOutcome): string {
  if (r.loginLost) return LOGIN_LOST_TEXT;
  if (r.notStored) return NOT_STORED_TEXT;
  if (r.tooLarge) return TOO_LARGE_TEXT;
  if (r.ok) return "✅ 同步完成";
  return r.pulled || r.pushed ? "⚠️ 同步部分失败" : "❌ 同步失败";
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
  const [resumed] = useState(takeResumed);
  const [address, setAddress] = useState(() => resumed?.address ?? useAppStore.getState().syncMeta.serverUrl);
  const [key, setKey] = useState(() => resumed?.key ?? useAppStore.getState().syncMeta.cardKey);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const cardRef = useRef<HTMLDivElement>(null);
  const resumeStarted = useRef(false);

  async function connect(typed: Typed) {
    const k = typed.key.trim();
    const a = typed.address.trim();
    if (k === "" || a === "") {
      setMessage("请输入服务器地址和同步密钥");
      return;
    }
    setBusy(true);
    setMessage("验证中...");
    try {
      const admission = await admitServer({ address: a, key: k });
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
          setMessage(loginText(await startSync()));
        } else {
          setMessage("❌ " + (result.error || "验证失败"));
        }
      }
    } catch {
      setMessage("❌ 网络错误，请检查服务器地址");
    }
    setBusy(false);
  }

  // The reload only admitted the server: carry on with the login the user
  // started, where the card can be seen.
  useEffect(() => {
    if (resumed === null || resumeStarted.current) return;
    resumeStarted.current = true;
    cardRef.current?.scrollIntoView?.({ block: "center" });
    setMessage("已允许连接该服务器，继续连接...");
    void connect(resumed);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, for what the reload brought
  }, []);

  async function syncByHand() {
    setBusy(true);
    setMessage("同步中...");
    try {
      setMessage(syncText(await syncNow()));
    } catch {
      setMessage("❌ 同步失败");
    }
    setBusy(false);
  }

  const loggedIn = isLoggedIn(meta);
  const pending = loggedIn ? pendingCount(entries) : 0;
  const held = loggedIn ? heldCount(entries) : 0;
  const shown = message !== "" ? message : meta.loginLost && !loggedIn ? LOGIN_LOST_TEXT : "";
  return (
    <div ref={cardRef} className="flex flex-col gap-[10px]" data-testid="sync-settings">
      {loggedIn ? (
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
          {held > 0 && (
            <Row label="仅在本机">
              <span className="text-[#f59e0b]" data-testid="sync-held">
                {held} 条属于之前的同步密钥，不会上传
              </span>
            </Row>
          )}
          {meta.refused > 0 && (
            <Row label="被拒绝">
              <span className="text-[#ef4444]" data-testid="sync-refused">
                {meta.refused} 条记录被服务器拒绝，仅保存在本机
              </span>
            </Row>
          )}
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
          <button type="button" className={BUTTON} disabled={busy} onClick={() => void connect({ address, key })}>
            {busy ? "连接中..." : "连接手机端同步"}
          </button>
        </>
      )}
      {shown !== "" && <p className={`text-[11px] ${messageColor(shown)}`}>{shown}</p>}
    </div>
  );
}
