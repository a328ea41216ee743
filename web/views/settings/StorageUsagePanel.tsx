// How much room the records take and how much is left: on the disk below the
// program's own database when the shell holds the storage, of the browser's
// local-storage quota otherwise; and the copies kept of data it could not use.
import { useEffect } from "react";
import { useAppStore } from "../../store/appStore";
import { KEYS } from "../../store/recordStorage";
import { readItem, shellStorage } from "../../store/storage";
import { lowOnDisk, refreshDisk, refreshUsage, useStorageState, type DiskUsage } from "../../store/storageState";
import { STORAGE_QUOTA_BYTES, WARN_SHARE, formatBytes, formatShare, usedShare } from "../../store/storageUsage";

// The sample entries shown before anything is saved are not stored, so they are not counted.
function useStoredEntryCount(): number {
  const count = useAppStore((s) => s.entries.length);
  return readItem(KEYS.entries) === null ? 0 : count;
}

function DiskView({
  disk,
  entryCount,
  recordBytes,
}: {
  disk: DiskUsage | null;
  entryCount: number;
  recordBytes: number;
}) {
  const low = lowOnDisk(disk);
  return (
    <div>
      工作记录（{entryCount} 条条目及标签、分类）占 {formatBytes(disk ? disk.recordsBytes : recordBytes)}
      {disk && (
        <>
          ，所在磁盘还剩{" "}
          <b style={{ color: low ? "var(--warning)" : "var(--accent)" }}>{formatBytes(disk.freeBytes)}</b>
        </>
      )}
    </div>
  );
}

function QuotaView({ entryCount }: { entryCount: number }) {
  const usage = useStorageState((s) => s.usage);
  const share = usedShare(usage);
  const colour = share >= WARN_SHARE ? "var(--warning)" : "var(--accent)";
  return (
    <>
      <div>
        本地存储已用 <b style={{ color: colour }}>{formatShare(usage)}</b>：{formatBytes(usage.used)} /{" "}
        {formatBytes(STORAGE_QUOTA_BYTES)}，其中工作记录（{entryCount} 条条目及标签、分类）占{" "}
        {formatBytes(usage.records)}
      </div>
      <div
        className="mt-[6px] h-[6px] overflow-hidden rounded-[3px] bg-[var(--bg-input)]"
        role="meter"
        aria-label="本地存储用量"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.floor(share * 100)}
      >
        <div className="h-full" style={{ width: `${Math.min(100, share * 100)}%`, background: colour }} />
      </div>
    </>
  );
}

export function StorageUsagePanel() {
  const copies = useStorageState((s) => s.usage.copies);
  const records = useStorageState((s) => s.usage.records);
  const disk = useStorageState((s) => s.disk);
  const entryCount = useStoredEntryCount();
  // Other keys (the Gantt plan, the theme) change without the records, and
  // the shell measures the disk only when asked.
  useEffect(() => {
    refreshUsage();
    refreshDisk();
  }, []);
  return (
    <div className="mb-[12px] text-[12px] text-[var(--text-secondary)]" data-testid="storage-usage">
      {shellStorage() ? (
        <DiskView disk={disk} entryCount={entryCount} recordBytes={records} />
      ) : (
        <QuotaView entryCount={entryCount} />
      )}
      {copies.length > 0 && (
        <div className="mt-[10px]" data-testid="kept-copies">
          <div>保留的数据副本（程序无法读取的列表，或迁移前的数据；没有删除）：</div>
          <ul className="mt-[4px] list-disc pl-[18px]">
            {copies.map((c) => (
              <li key={c.key}>
                <code>{c.key}</code> · {formatBytes(c.bytes)}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
