// The page side of the command bridge: the shell injects window.__SW__ at
// document start into every page it serves.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface UpdaterPageInterface {
  check(): Promise<unknown>;
}

export interface PageInterface {
  core: { invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> };
  event: {
    listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void>;
    emit(event: string, payload?: unknown): Promise<void>;
  };
  // Resolves once the program is ending; rejects with the shell's text when it cannot end.
  process: { exit(code: number): Promise<void> };
  updater?: UpdaterPageInterface;
}

declare global {
  interface Window {
    __SW__?: PageInterface;
  }
}

function pageInterface(): PageInterface | undefined {
  return typeof window !== "undefined" && window.__SW__ && typeof window.__SW__ === "object" ? window.__SW__ : undefined;
}

// True when the shell's page interface object was on the window at load.
export const inDesktopShell: boolean = pageInterface() !== undefined;

// Invokes a shell command; rejects with the shell's plain message text.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const api = pageInterface();
  if (!api) return Promise.reject("not running inside the desktop shell");
  return api.core.invoke<T>(cmd, args);
}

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
