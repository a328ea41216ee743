// The real page scripts over a fake "ipc" message handler, for unit tests: each
// posted message goes to `answer`, whose value travels back as JSON text and
// whose throw rejects with an Error of that text, as the shell's replies do.
import interfaceScript from "./interface.js?raw";
import updaterScript from "./updater.js?raw";
import type { BridgeMessage, PageInterfaceInternals } from "./types";

export type Answer = (message: BridgeMessage) => unknown;

export function installPageInterface(answer: Answer): { posted: BridgeMessage[]; api: PageInterfaceInternals } {
  const posted: BridgeMessage[] = [];
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const message = JSON.parse(text) as BridgeMessage;
          posted.push(message);
          try {
            return JSON.stringify((await answer(message)) ?? null);
          } catch (e) {
            throw new Error(String(e));
          }
        },
      },
    },
  };
  for (const script of [interfaceScript, updaterScript]) {
    // eslint-disable-next-line @typescript-eslint/no-implied-eval -- the shell runs these scripts from their text too
    (new Function(script) as () => void)();
  }
  return { posted, api: window.__SW__ as PageInterfaceInternals };
}
