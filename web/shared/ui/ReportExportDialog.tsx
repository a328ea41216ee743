import { useEffect, useRef, useState, type ReactNode } from "react";
import { shortDate, todayString } from "../../store/dates";
import type { ReportTemplate } from "../lib/reportTemplates";
import { CloseIcon, LineIcon } from "./icons";
import { useDialog } from "./useDialog";
import { pictureToPdf } from "../lib/export/pdf";
import { pictureToPng } from "../lib/export/png";
import { layoutReport, PDF_LAYOUT_WIDTH, PNG_LAYOUT_WIDTH } from "../lib/export/reportPicture";
import { savedText, saveFile } from "../lib/export/saveFile";
import { prepareShellExports, shellDrawsExports, shellPdf, shellPng } from "../lib/export/shellExport";
import { prepareExportWorkers } from "../lib/export/strips";
import { buildWordDocument, reportFileStem, wordBlob } from "../lib/export/wordDocument";

export interface ReportExportDialogProps {
  htmlContent: string;
  rangeLabel: string;
  template?: ReportTemplate;
  onClose: () => void;
}

type Busy = "word" | "pdf" | "png";

interface Message {
  ok: boolean;
  text: string;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

const WORD_ICON = (
  <LineIcon size={22} strokeWidth={1.8}>
    <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
    <path d="M14 2v6h6" />
    <path d="M8 13h8M8 17h8M8 9h2" />
  </LineIcon>
);
const PDF_ICON = (
  <LineIcon size={22} strokeWidth={1.8}>
    <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
    <path d="M14 2v6h6" />
    <path d="M8 13h8M8 17h5" />
  </LineIcon>
);
const PNG_ICON = (
  <LineIcon size={22} strokeWidth={1.8}>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <circle cx="8.5" cy="8.5" r="1.5" />
    <path d="M21 15l-5-5L5 21" />
  </LineIcon>
);
const COPY_ICON = (
  <LineIcon size={22} strokeWidth={1.8}>
    <rect x="9" y="9" width="13" height="13" rx="2" />
    <path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1" />
  </LineIcon>
);

interface ExportOptionProps {
  icon: ReactNode;
  label: string;
  desc: string;
  loading?: boolean;
  loadingText?: string;
  actionText: string;
  onClick: () => void;
  primary?: boolean;
  done?: boolean;
}

export function ExportOption({
  icon,
  label,
  desc,
  loading = false,
  loadingText = "生成中…",
  actionText,
  onClick,
  primary = false,
  done = false,
}: ExportOptionProps) {
  const frame = done
    ? "bg-[rgba(16,185,129,0.06)] border-[rgba(16,185,129,0.3)]"
    : primary
      ? "bg-[var(--accent-soft)] border-[var(--accent)]"
      : "bg-[var(--bg-card)] border-[var(--border-default)] hover:border-[var(--border-accent)]";
  const iconColour = done ? "text-[var(--success)]" : primary ? "text-[var(--accent)]" : "text-[var(--text-muted)]";
  const chip = done
    ? "bg-[rgba(16,185,129,0.12)] text-[var(--success)] border border-[rgba(16,185,129,0.25)]"
    : primary
      ? "bg-[var(--accent)] text-white"
      : "bg-[var(--bg-panel)] text-[var(--text-secondary)] border border-[var(--border-default)]";
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={loading}
      className={`w-full flex items-center gap-3 px-4 py-3 rounded-[var(--radius)] border text-left cursor-pointer transition-colors disabled:opacity-60 disabled:cursor-wait ${frame}`}
    >
      <span className={`shrink-0 ${iconColour}`}>{icon}</span>
      <span className="flex-1 min-w-0">
        <span className="block text-[13px] font-semibold text-[var(--text-primary)]">{label}</span>
        <span className="block text-[11px] text-[var(--text-muted)]">{desc}</span>
      </span>
      <span className={`shrink-0 text-[11px] font-semibold px-3 py-1 rounded-full ${chip}`}>
        {loading ? loadingText : actionText}
      </span>
    </button>
  );
}

export function ReportExportDialog({ htmlContent, rangeLabel, template, onClose }: ReportExportDialogProps) {
  const [busy, setBusy] = useState<Record<Busy, boolean>>({ word: false, pdf: false, png: false });
  const [copied, setCopied] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const dialog = useDialog(onClose);

  useEffect(() => {
    if (shellDrawsExports) prepareShellExports();
    else prepareExportWorkers();
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const later = (ms: number, fn: () => void) => {
    const id = setTimeout(() => {
      timers.current.delete(id);
      fn();
    }, ms);
    timers.current.add(id);
  };

  const show = (ok: boolean, text: string) => {
    const m = { ok, text };
    setMessage(m);
    later(ok ? 2500 : 6000, () => setMessage((cur) => (cur === m ? null : cur)));
  };

  const setFlag = (key: Busy, value: boolean) => setBusy((b) => ({ ...b, [key]: value }));
  const stem = reportFileStem(rangeLabel);

  // How far the running PDF or PNG has come, shown on its option and below.
  const [progress, setProgress] = useState<Partial<Record<Busy, string>>>({});
  const setStep = (key: Busy, text: string | undefined) => setProgress((p) => ({ ...p, [key]: text }));

  // In the shell WebKit prints the document itself; elsewhere the page draws its picture.
  const reportPdf = async (name: string) => {
    if (shellDrawsExports) return shellPdf(htmlContent, name);
    const picture = await layoutReport(htmlContent, PDF_LAYOUT_WIDTH, 100);
    const pdf = await pictureToPdf(picture, (done, total) => setStep("pdf", `第 ${done}/${total} 页`));
    setStep("pdf", "保存中…");
    return saveFile(pdf, name);
  };

  const reportPng = async (name: string) => {
    if (shellDrawsExports) {
      // The shell draws the picture a band at a time; should it draw none,
      // the page still does, a strip at a time.
      try {
        return await shellPng(htmlContent, name, PNG_LAYOUT_WIDTH);
      } catch (e) {
        console.warn("the shell drew no picture; the page draws it:", e);
      }
    }
    const picture = await layoutReport(htmlContent, PNG_LAYOUT_WIDTH, 50);
    const image = await pictureToPng(picture, (done, total) => setStep("png", `${Math.round((100 * done) / total)}%`));
    setStep("png", "保存中…");
    return saveFile(image, name);
  };

  const exportWord = async () => {
    setFlag("word", true);
    try {
      const text = buildWordDocument(htmlContent, rangeLabel, shortDate(todayString()), template);
      show(true, savedText("Word", await saveFile(wordBlob(text), `${stem}.doc`)));
    } catch (e) {
      console.error("Word export failed:", e);
      show(false, `Word 导出失败：${errorText(e)}`);
    } finally {
      setFlag("word", false);
    }
  };

  const exportPdf = async () => {
    setFlag("pdf", true);
    setStep("pdf", "排版中…");
    try {
      show(true, savedText("PDF", await reportPdf(`${stem}.pdf`)));
    } catch (e) {
      console.error("PDF export failed:", e);
      show(false, `PDF 导出失败：${errorText(e)}`);
    } finally {
      setFlag("pdf", false);
      setStep("pdf", undefined);
    }
  };

  const exportPng = async () => {
    setFlag("png", true);
    setStep("png", "排版中…");
    try {
      show(true, savedText("PNG 图片", await reportPng(`${stem}_1080x1440.png`)));
    } catch (e) {
      console.error("PNG export failed:", e);
      show(false, `图片导出失败：${errorText(e)}`);
    } finally {
      setFlag("png", false);
      setStep("png", undefined);
    }
  };

  const copyHtml = async () => {
    try {
      if (!navigator.clipboard) throw new Error("剪贴板不可用");
      await navigator.clipboard.writeText(htmlContent);
      setCopied(true);
      later(1500, () => setCopied(false));
    } catch (e) {
      console.error("Copy failed:", e);
      show(false, `复制失败：${errorText(e)}`);
    }
  };

  return (
    <div className="modal-container" onClick={onClose} role="presentation">
      <div
        ref={dialog.ref}
        tabIndex={-1}
        onKeyDown={dialog.onKeyDown}
        className="modal-panel"
        style={{ width: 460, maxWidth: "calc(100vw - 32px)" }}
        role="dialog"
        aria-modal="true"
        aria-labelledby="report-export-title"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="flex items-start justify-between mb-4">
          <div>
            <h3 id="report-export-title" className="text-[16px] font-bold text-[var(--text-primary)]">
              导出周报
            </h3>
            <p className="text-[12px] text-[var(--text-muted)] mt-0.5">选择导出格式</p>
          </div>
          <button type="button" className="modal-close" onClick={onClose} aria-label="关闭">
            <CloseIcon />
          </button>
        </div>
        <div className="flex flex-col gap-2">
          <ExportOption
            icon={WORD_ICON}
            label="下载 Word 文档"
            desc="生成 .doc 文件，可用 Word / WPS 打开编辑"
            loading={busy.word}
            actionText="下载"
            onClick={() => void exportWord()}
            primary
          />
          <ExportOption
            icon={PDF_ICON}
            label="导出 PDF"
            desc="生成 .pdf 文件，可直接打印或分享"
            loading={busy.pdf}
            loadingText={progress.pdf ? `生成中… ${progress.pdf}` : undefined}
            actionText="导出"
            onClick={() => void exportPdf()}
          />
          <ExportOption
            icon={PNG_ICON}
            label="导出竖版图片"
            desc="生成 1080×1440 PNG，适合手机分享"
            loading={busy.png}
            loadingText={progress.png ? `生成中… ${progress.png}` : undefined}
            actionText="导出"
            onClick={() => void exportPng()}
          />
          <ExportOption
            icon={COPY_ICON}
            label="复制 HTML 源码"
            desc="复制到剪贴板，粘贴到 Notion / Confluence 等平台"
            actionText={copied ? "✓ 已复制" : "复制"}
            onClick={() => void copyHtml()}
            done={copied}
          />
        </div>
        {/* The line's room is kept while no line shows, so the options never move under the pointer. */}
        <div className="mt-3 h-[54px]" data-testid="export-message">
          {message && (
            <div
              role={message.ok ? "status" : "alert"}
              title={message.text}
              className={`h-full flex items-center justify-center overflow-hidden text-center text-[12px] leading-[18px] px-3 py-2 rounded-[var(--radius-sm)] ${
                message.ok
                  ? "text-[var(--success)] bg-[rgba(16,185,129,0.08)] border border-[rgba(16,185,129,0.25)]"
                  : "text-[var(--danger)] bg-[rgba(239,68,68,0.08)] border border-[rgba(239,68,68,0.25)]"
              }`}
            >
              <span className="line-clamp-2 break-all">{message.ok ? `✓ ${message.text}` : `✕ ${message.text}`}</span>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
