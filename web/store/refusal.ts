// Reads a command's rejection: the code the shell's description gives it, and
// the text after the code, which is what the user reads.
import { SHELL_REFUSALS } from "./shellCommands";

type Refusing = keyof typeof SHELL_REFUSALS;
export type RefusalCode<K extends Refusing> = (typeof SHELL_REFUSALS)[K][number];

// A rejection without a described code (an argument error, a page outside the
// shell) keeps its whole text and no code.
export function refusalOf<K extends Refusing>(cmd: K, e: unknown): { code: RefusalCode<K> | null; text: string } {
  const text = typeof e === "string" ? e : e instanceof Error ? e.message : "";
  const at = text.indexOf(": ");
  const codes: readonly string[] = SHELL_REFUSALS[cmd];
  if (at > 0 && codes.includes(text.slice(0, at))) {
    return { code: text.slice(0, at) as RefusalCode<K>, text: text.slice(at + 2) };
  }
  return { code: null, text };
}
