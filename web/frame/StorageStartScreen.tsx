// Before anything else at start: the shell had to start without the stored
// records (a damaged database, kept aside), or saves cannot reach the disk.
// The user reads it before the program goes on, so that an empty start is
// never taken for a fresh installation.
import { endProgram } from "../store/bridge";
import { useStorageState } from "../store/storageState";
import "./styles/storage.css";

export function StorageStartScreen({ onContinue }: { onContinue: () => void }) {
  const shell = useStorageState((s) => s.shell);
  const notices = useStorageState((s) => s.notices);
  const title = shell.writable ? "本地数据文件已损坏" : "这次的修改无法保存";
  return (
    <div className="notice-screen">
      <div className="notice-card storage-start-card" role="alertdialog" aria-labelledby="storage-start-title">
        <div className="notice-sign">⚠️</div>
        <div id="storage-start-title" className="notice-title">
          {title}
        </div>
        {notices.map((n) => (
          <p key={n} className="notice-text">
            {n}
          </p>
        ))}
        {!shell.writable && <p className="notice-text">{shell.message}</p>}
        <div className="storage-start-actions">
          <button type="button" className="btn-secondary" onClick={endProgram}>
            退出程序
          </button>
          <button type="button" className="btn-primary" onClick={onContinue}>
            {shell.writable ? "知道了，继续" : "仍然继续（不保存）"}
          </button>
        </div>
      </div>
    </div>
  );
}
