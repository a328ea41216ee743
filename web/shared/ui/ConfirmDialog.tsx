// The page's one way to ask before an action: a dialog titled with the
// program's name and the buttons 取消 and 确定, in place of the webview's own.
import { useEffect, useId, useSyncExternalStore, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { useDialog } from "./useDialog";

export interface ConfirmOptions {
  // The action destroys something: 确定 is drawn as a danger button.
  danger?: boolean;
}

interface Question {
  id: number;
  message: string;
  danger: boolean;
  answer: (ok: boolean) => void;
}

// Questions wait their turn; the host shows the first.
let questions: readonly Question[] = [];
let hosts = 0;
let asked = 0;
const listeners = new Set<() => void>();

function setQuestions(next: readonly Question[]) {
  questions = next;
  for (const l of listeners) l();
}

// Resolves true when the user chose 确定, false for 取消, Escape or a click beside the dialog.
export function confirmAction(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  if (hosts === 0) {
    console.error("confirmAction: no ConfirmHost is mounted");
    return Promise.resolve(false);
  }
  return new Promise((resolve) => {
    const q: Question = {
      id: ++asked,
      message,
      danger: options.danger === true,
      answer: (ok) => {
        setQuestions(questions.filter((x) => x !== q));
        resolve(ok);
      },
    };
    setQuestions([...questions, q]);
  });
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};

// Mounted once per page, where every view can reach it.
export function ConfirmHost() {
  const list = useSyncExternalStore(subscribe, () => questions);
  useEffect(() => {
    hosts++;
    return () => {
      hosts--;
      // Nobody is left to answer: whatever was asked is declined.
      if (hosts === 0) for (const q of questions) q.answer(false);
    };
  }, []);
  const q = list[0];
  return q ? <ConfirmDialog key={q.id} question={q} /> : null;
}

function ConfirmDialog({ question }: { question: Question }) {
  const id = useId();
  const dialog = useDialog(() => question.answer(false));
  const onKeyDown = (e: KeyboardEvent) => {
    // Enter on a button presses that button; anywhere else in the dialog it means 确定,
    // except where 确定 destroys something: that takes a deliberate choice.
    const bare = !(e.target instanceof HTMLButtonElement) && !e.nativeEvent.isComposing;
    if (e.key === "Enter" && bare && !question.danger) {
      e.preventDefault();
      question.answer(true);
      return;
    }
    dialog.onKeyDown(e);
  };
  return createPortal(
    <div className="modal-container confirm-layer" role="presentation" onClick={() => question.answer(false)}>
      <div
        ref={dialog.ref}
        className="modal-panel confirm-panel"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        aria-describedby={`${id}-message`}
        tabIndex={-1}
        onKeyDown={onKeyDown}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal-hd">
          <span id={`${id}-title`}>Scribwell</span>
        </div>
        <p id={`${id}-message`} className="confirm-message">
          {question.message}
        </p>
        <div className="modal-ft">
          {/* What cannot be undone starts on the safe answer, so a stray Enter keeps everything. */}
          <button
            type="button"
            className="btn-secondary"
            data-autofocus={question.danger ? "" : undefined}
            onClick={() => question.answer(false)}
          >
            取消
          </button>
          <button
            type="button"
            className={question.danger ? "btn-danger confirm-danger" : "btn-primary"}
            data-autofocus={question.danger ? undefined : ""}
            onClick={() => question.answer(true)}
          >
            确定
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
