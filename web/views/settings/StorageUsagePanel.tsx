// How much of local storage the program uses, as WebKit counts it, and the
// copies it keeps of data it could not use.
import { useEffect } from "react";
import { useAppStore } from "../../store/appStore";
import { refreshUsage, useStorageState } from "../../store/storageState";
import { STORAGE_QUOTA_BYTES, WARN_SHARE, formatBytes, formatShare, usedShare } from "../../store/storageUsage";

export function StorageUsagePanel() {
  const usage = useStorageState((s) => s.usage);
  const entryCount = useAppStore((s) => s.entries.length);
  // Other keys (the Gantt plan, the theme) change without the records.
  useEffect(() => refreshUsage(), []);
  const share = usedShare(usage);
  const colour = share >= WARN_SHARE ? "var(--warning)" : "var(--accent)";
  return (
    <div className="mb-[12px] text-[12px] text-[var(--text-secondary)]" data-testid="storage-usage">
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
      {usage.copies.length > 0 && (
        <div className="mt-[10px]" data-testid="kept-copies">
          <div>保留的数据副本（程序无法读取的列表，或迁移前的数据；没有删除）：</div>
          <ul className="mt-[4px] list-disc pl-[18px]">
            {usage.copies.map((c) => (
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
