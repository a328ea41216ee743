// What the AI report view holds: the choices, the report on show with the
// user's edits, and a generation under way. It lives in memory for the page's
// life, so a visit to another view loses nothing; only the user's own choice
// (regenerate, another template, cancel) discards a report or a generation.
import { useMemo } from "react";
import { create } from "zustand";
import { todayString } from "../../store/dates";
import { getAIConfig } from "./aiConfig";
import { makeEditContext, type AiEditContext, type AiEdits } from "./editContext";
import {
  FAILURE_PREFIX,
  fetchReportText,
  NO_KEY_MESSAGE,
  parseReportAnswer,
  shownFailure,
  type GenerationDeps,
  type GenerationInput,
} from "./generate";
import type { AiReport } from "./modules";
import type { EditKey } from "./sections";

export type RangeId = "this" | "last" | "custom";

interface AiReportState {
  rangeId: RangeId;
  customStart: string;
  customEnd: string;
  templateId: string;
  report: AiReport | null;
  generating: boolean;
  error: string;
  edits: AiEdits;
  editingKey: EditKey | null;
}

interface AiReportActions {
  setRangeId: (id: RangeId) => void;
  setCustomStart: (date: string) => void;
  setCustomEnd: (date: string) => void;
  setEdits: (edits: AiEdits) => void;
  setEditingKey: (key: EditKey | null) => void;
  // Another template drops the report, its edits and a generation under way.
  chooseTemplate: (id: string) => void;
  discardReport: () => void;
  generate: (input: GenerationInput, deps: GenerationDeps) => Promise<void>;
  // Back to how the view was before the generation; its answer, should it still come, is dropped.
  cancelGeneration: () => void;
}

function initialState(): AiReportState {
  const today = todayString();
  return {
    rangeId: "this",
    customStart: today,
    customEnd: today,
    templateId: "standard",
    report: null,
    generating: false,
    error: "",
    edits: {},
    editingKey: null,
  };
}

const NO_REPORT = { report: null, edits: {}, editingKey: null } as const;

// The generation whose outcome counts; any other that ends is dropped.
let currentRun = 0;
// From the press of the button to the end of the request, settings read included.
let underWay = false;
// The error text the view showed when the current generation began.
let errorBefore = "";

export const useAiReportStore = create<AiReportState & AiReportActions>()((set, get) => {
  const dropRun = () => {
    currentRun++;
    underWay = false;
  };
  return {
    ...initialState(),
    setRangeId: (rangeId) => set({ rangeId }),
    setCustomStart: (customStart) => set({ customStart }),
    setCustomEnd: (customEnd) => set({ customEnd }),
    setEdits: (edits) => set({ edits }),
    setEditingKey: (editingKey) => set({ editingKey }),
    chooseTemplate: (templateId) => {
      dropRun();
      set({ templateId, generating: false, ...NO_REPORT });
    },
    discardReport: () => set(NO_REPORT),
    generate: async (input, deps) => {
      if (underWay) return;
      underWay = true;
      const run = ++currentRun;
      const current = () => currentRun === run;
      try {
        const config = await getAIConfig(deps.bridge);
        if (!current()) return;
        if (!config || !config.apiKey) {
          set({ error: NO_KEY_MESSAGE });
          return;
        }
        errorBefore = get().error;
        set({ generating: true, error: "", ...NO_REPORT });
        try {
          const report = parseReportAnswer(await fetchReportText(config, input, deps));
          if (current()) set({ report });
        } catch (e) {
          if (current()) set({ error: FAILURE_PREFIX + shownFailure(e) });
        } finally {
          if (current()) set({ generating: false });
        }
      } finally {
        if (current()) underWay = false;
      }
    },
    cancelGeneration: () => {
      if (!get().generating) return;
      dropRun();
      set({ generating: false, error: errorBefore });
    },
  };
});

// The renderers' edit state, kept in the store with the report it belongs to.
export function useAiEdits(): AiEditContext {
  const edits = useAiReportStore((s) => s.edits);
  const editingKey = useAiReportStore((s) => s.editingKey);
  const { setEdits, setEditingKey } = useAiReportStore.getState();
  return useMemo(
    () => makeEditContext(edits, editingKey, setEdits, setEditingKey),
    [edits, editingKey, setEdits, setEditingKey],
  );
}

export function resetAiReportStoreForTests(): void {
  currentRun++;
  underWay = false;
  errorBefore = "";
  useAiReportStore.setState(initialState());
}
