import { useEffect, useRef, useState } from "react";
import { inDesktopShell, invoke } from "../../store/bridge";
import { MarkdownView } from "../../shared/ui/MarkdownView";
import { changelogFallback, changelogText } from "./startupStatus";
import { CHANGELOG_MAX, cutText } from "./textLimits";

export function ChangelogDialog({ version, onClose }: { version: string; onClose: () => void }) {
  const [loaded, setLoaded] = useState<{ version: string; text: string } | null>(null);
  const [hidden, setHidden] = useState(false);
  const card = useRef<HTMLDivElement>(null);
  const textBox = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let live = true;
    const settle = (text: string) => {
      if (live) setLoaded({ version, text: cutText(text, CHANGELOG_MAX) });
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

  const close = () => {
    setHidden(true);
    onClose();
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  // Focus starts on the text, so that the keys scroll it, and stays in the dialog:
  // Tab goes between the text and "知道了", Escape closes it like "知道了".
  useEffect(() => {
    if (hidden) return;
    textBox.current?.focus();
    const inside = (target: EventTarget | null) =>
      !!card.current && target instanceof Node && card.current.contains(target);
    const onFocus = (e: FocusEvent) => {
      if (!inside(e.target)) textBox.current?.focus();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        closeRef.current();
      } else if (e.key === "Tab") {
        e.preventDefault();
        const next = document.activeElement === textBox.current ? button : textBox;
        (inside(document.activeElement) ? next : textBox).current?.focus();
      }
    };
    document.addEventListener("focusin", onFocus);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("focusin", onFocus);
      document.removeEventListener("keydown", onKey);
    };
  }, [hidden]);

  if (hidden) return null;

  const text = loaded && loaded.version === version ? loaded.text : null;
  return (
    <div className="whats-new-layer">
      <div ref={card} className="whats-new-card" role="dialog" aria-modal="true" aria-label="新版本说明">
        <div className="text-center text-[24px] leading-none mb-[12px] shrink-0">🎉</div>
        <div ref={textBox} className="whats-new-text" data-testid="changelog-text" tabIndex={0}>
          {text === null ? "加载中..." : <MarkdownView content={text} />}
        </div>
        <button ref={button} type="button" className="btn-primary w-full mt-[20px] shrink-0" onClick={close}>
          知道了
        </button>
      </div>
    </div>
  );
}
