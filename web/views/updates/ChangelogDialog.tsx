import { useEffect, useState } from "react";
import { inDesktopShell, invoke } from "../../store/bridge";
import { changelogFallback, changelogText } from "./startupStatus";

export function ChangelogDialog({ version, onClose }: { version: string; onClose: () => void }) {
  const [loaded, setLoaded] = useState<{ version: string; text: string } | null>(null);
  const [hidden, setHidden] = useState(false);

  useEffect(() => {
    let live = true;
    const settle = (text: string) => {
      if (live) setLoaded({ version, text });
    };
    if (!inDesktopShell) settle(changelogFallback(version));
    else
      invoke("get_changelog", { version }).then(
        (answer) => settle(changelogText(version, answer)),
        () => settle(changelogFallback(version)),
      );
    return () => {
      live = false;
    };
  }, [version]);

  if (hidden) return null;
  const text = loaded && loaded.version === version ? loaded.text : "加载中...";
  return (
    <div className="whats-new-layer">
      <div className="whats-new-card" role="dialog" aria-modal="true" aria-label="新版本说明">
        <div className="text-center text-[24px] leading-none mb-[12px]">🎉</div>
        <div className="whats-new-text" data-testid="changelog-text">
          {text}
        </div>
        <button
          type="button"
          className="btn-primary w-full mt-[20px]"
          onClick={() => {
            setHidden(true);
            onClose();
          }}
        >
          知道了
        </button>
      </div>
    </div>
  );
}
