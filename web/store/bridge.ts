// The page side of the command bridge: the shell injects window.__SW__ at
// document start into every page it serves (src/framework/page/interface.js).
import type { PageInterface, ShellEvent } from "../../src/framework/page/types";
import type { ShellCommands } from "./shellCommands";

export type {
  AppUpdate,
  DownloadEvent,
  PageInterface,
  ShellEvent,
  UpdaterPageInterface,
} from "../../src/framework/page/types";
export type { ShellCommands } from "./shellCommands";

export type CommandName = keyof ShellCommands;
export type CommandArgs<K extends CommandName> = ShellCommands[K]["args"];
export type CommandAnswer<K extends CommandName> = ShellCommands[K]["answer"];
// A command whose arguments are all optional may be called without them.
type ArgsOf<K extends CommandName> =
  Record<never, never> extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];
export type Invoke = <K extends CommandName>(cmd: K, ...args: ArgsOf<K>) => Promise<CommandAnswer<K>>;

function pageInterface(): PageInterface | undefined {
  return typeof window !== "undefined" && window.__SW__ && typeof window.__SW__ === "object"
    ? window.__SW__
    : undefined;
}

// True when the shell's page interface object was on the window at load.
export const inDesktopShell: boolean = pageInterface() !== undefined;

// Invokes a shell command; rejects with the shell's plain message text.
export const invoke: Invoke = <K extends CommandName>(cmd: K, ...[args]: ArgsOf<K>) => {
  const api = pageInterface();
  if (!api) return Promise.reject("not running inside the desktop shell");
  return api.core.invoke(cmd, args ?? {}) as Promise<CommandAnswer<K>>;
};

// Subscribes to a shell event; outside the shell the subscription does nothing.
export async function listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void> {
  const api = pageInterface();
  if (!api) return () => {};
  try {
    return await api.event.listen<T>(event, handler);
  } catch {
    return () => {};
  }
}

// Ends the whole program; when the shell cannot (or the page is outside it),
// the page closes its own window instead, which ends the program too.
export function endProgram(): void {
  const close = () => window.close();
  try {
    const api = pageInterface();
    if (!api) return close();
    const ending: unknown = api.process.exit(0);
    if (ending instanceof Promise) ending.catch(close);
  } catch {
    close();
  }
}
