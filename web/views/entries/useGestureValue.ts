// A control that moves a stored value continuously (a slider being dragged)
// shows each step at once and stores once, when the gesture ends (the last
// step stays shown until storage has answered): the
// element's change event, focus leaving it, the card going away or the page
// being hidden or closed. A whole-list write per step would cost the history's
// size at every step.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

export function useGestureValue(
  stored: number,
  store: (value: number) => unknown,
): {
  value: number;
  ref: RefObject<HTMLInputElement | null>;
  onStep: (value: number) => void;
} {
  const ref = useRef<HTMLInputElement>(null);
  const [step, setStep] = useState<number | null>(null);
  const pending = useRef<number | null>(null);
  const gestures = useRef(0);
  const latest = useRef({ stored, store });
  latest.current = { stored, store };

  const finish = useCallback((value: number | null) => {
    pending.current = null;
    if (value === null || !Number.isFinite(value) || value === latest.current.stored) {
      setStep(null);
      return;
    }
    const gesture = gestures.current;
    void Promise.resolve(latest.current.store(value)).finally(() => {
      if (gestures.current === gesture) setStep(null);
    });
  }, []);

  useEffect(() => {
    const el = ref.current;
    const onChange = () => finish(el ? Number(el.value) : pending.current);
    const onLeave = () => {
      if (pending.current !== null) finish(pending.current);
    };
    const onHidden = () => {
      if (document.visibilityState === "hidden") onLeave();
    };
    el?.addEventListener("change", onChange);
    el?.addEventListener("blur", onLeave);
    window.addEventListener("pagehide", onLeave);
    document.addEventListener("visibilitychange", onHidden);
    return () => {
      el?.removeEventListener("change", onChange);
      el?.removeEventListener("blur", onLeave);
      window.removeEventListener("pagehide", onLeave);
      document.removeEventListener("visibilitychange", onHidden);
      onLeave();
    };
  }, [finish]);

  const onStep = useCallback((value: number) => {
    gestures.current++;
    pending.current = value;
    setStep(value);
  }, []);

  return { value: step ?? stored, ref, onStep };
}
