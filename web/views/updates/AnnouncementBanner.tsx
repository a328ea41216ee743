import type { MouseEvent } from "react";
import type { Announcement } from "./announcement";
import { ANNOUNCEMENT_MAX, cutText } from "./textLimits";
import "./updates.css";
import { openLink } from "../../shared/lib/openLink";

// The bar keeps its few lines whatever the server sends: a long text scrolls
// inside it and "✕" stays beside it.
export function AnnouncementBanner({ text, url, onClose }: Announcement & { onClose: () => void }) {
  const onBar = () => {
    if (url) openLink(url);
  };
  const onX = (e: MouseEvent) => {
    e.stopPropagation();
    onClose();
  };
  return (
    <div className={url ? "announcement-bar linked" : "announcement-bar"} role="status" onClick={onBar}>
      <span className="announcement-text">
        {"📣 "}
        {cutText(text, ANNOUNCEMENT_MAX)}
        {url ? " → 点击查看" : ""}
      </span>
      <button type="button" className="announcement-close" aria-label="关闭公告" onClick={onX}>
        ✕
      </button>
    </div>
  );
}
