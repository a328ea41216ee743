// Above the active view: a save that storage refused (until a later one lands),
// a disk that takes no saves, room that came back, and a storage nearly full:
// the disk below the program's database when the shell holds the storage, the
// browser's quota otherwise.
import { useAppStore } from "../store/appStore";
import { shellStorage } from "../store/storage";
import { dismissRecovered, lowOnDisk, useStorageState } from "../store/storageState";
import { STORAGE_QUOTA_BYTES, WARN_SHARE, formatBytes, formatShare, usedShare } from "../store/storageUsage";
import "./styles/storage.css";

export const QUOTA_HINT = "请删除不再需要的旧记录后再试。";
export const RECOVERED_TEXT = "数据文件夹又可以写入了，修改会照常保存。";

export function fullnessText(used: string, share: string): string {
  return `本地存储已用 ${share}（${used} / ${formatBytes(STORAGE_QUOTA_BYTES)}），存满后新的修改将无法保存。请删除不再需要的旧记录，详情见“设置 → 数据管理”。`;
}

export function lowDiskText(free: string): string {
  return `所在磁盘只剩 ${free}，空间用完后新的修改将无法保存。请清理磁盘空间，详情见“设置 → 数据管理”。`;
}

export function StorageNotice() {
  const saveError = useAppStore((s) => s.saveError);
  const shell = useStorageState((s) => s.shell);
  const recovered = useStorageState((s) => s.recovered);
  const usage = useStorageState((s) => s.usage);
  const disk = useStorageState((s) => s.disk);
  const inProgram = shellStorage() !== undefined;
  const nearlyFull = inProgram ? lowOnDisk(disk) : usedShare(usage) >= WARN_SHARE;
  if (!saveError && shell.writable && !recovered && !nearlyFull) return null;
  return (
    <div className="storage-notices" data-testid="storage-notices">
      {saveError && (
        <div className="storage-notice danger" role="alert">
          <span>
            {saveError.message}
            {saveError.reason === "quota" ? `。${QUOTA_HINT}` : ""}
          </span>
        </div>
      )}
      {!shell.writable && (
        <div className="storage-notice danger" role="alert">
          <span>{shell.message || "数据文件夹无法写入，修改不会保存。"}</span>
        </div>
      )}
      {recovered && (
        <div className="storage-notice ok" role="status">
          <span>{RECOVERED_TEXT}</span>
          <button type="button" className="storage-notice-close" aria-label="关闭提示" onClick={dismissRecovered}>
            ✕
          </button>
        </div>
      )}
      {nearlyFull && (
        <div className="storage-notice warn" role="status">
          <span>
            {inProgram && disk
              ? lowDiskText(formatBytes(disk.freeBytes))
              : fullnessText(formatBytes(usage.used), formatShare(usage))}
          </span>
        </div>
      )}
    </div>
  );
}
