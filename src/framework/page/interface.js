// @ts-check
// The page interface object, window.__SW__, placed at document start on every
// page. Calls travel as JSON text over the "ipc" script message handler, whose
// promise resolves with the answer's JSON text or rejects with an Error whose
// message is the rejection text; the page sees that text itself.
(() => {
  "use strict";
  if (window.__SW__) return;
  const ipc = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!ipc) return;

  /** @param {import("./types").BridgeMessage} message */
  const post = (message) => ipc.postMessage(JSON.stringify(message));
  /** @param {unknown} e */
  const textOf = (e) =>
    e && typeof e === "object" && "message" in e && typeof e.message === "string" ? e.message : String(e);
  /** @param {unknown} e @returns {never} */
  const plainText = (e) => {
    throw textOf(e);
  };

  /**
   * @param {string} cmd
   * @param {import("./types").InvokeArgs} [args]
   * @returns {Promise<unknown>}
   */
  const invoke = (cmd, args = {}) => {
    try {
      /** @type {import("./types").BridgeMessage} */
      let message;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const view =
          args instanceof ArrayBuffer
            ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message = { kind: "invoke", cmd: String(cmd), bytes: Array.from(view) };
      } else {
        message = { kind: "invoke", cmd: String(cmd), args: args === undefined || args === null ? {} : args };
      }
      return post(message).then((text) => (typeof text === "string" ? JSON.parse(text) : null), plainText);
    } catch (e) {
      return Promise.reject(textOf(e));
    }
  };

  /** @type {Map<number, { event: string, handler: (e: import("./types").ShellEvent<any>) => void }>} */
  const handlers = new Map();
  let nextHandler = 1;
  /** @param {string} event @param {number} id */
  const unlisten = (event, id) => {
    if (!handlers.delete(id)) return;
    invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  };
  /** @type {import("./types").PageInterface["event"]["listen"]} */
  const listen = async (event, handler) => {
    const id = nextHandler++;
    await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
    handlers.set(id, { event, handler });
    return () => unlisten(event, id);
  };
  /** @type {import("./types").PageInterface["event"]["emit"]} */
  const emit = (event, payload) =>
    invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload }).then(() => undefined);
  /** @param {string} event @param {unknown} payload */
  const dispatch = (event, payload) => {
    for (const [id, entry] of [...handlers]) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (e) {
        setTimeout(() => {
          throw e;
        });
      }
    }
  };

  /** @type {import("./types").PageInterface} */
  const api = {
    core: { invoke },
    event: { listen, emit },
    process: {
      // Resolves once the program is ending; an exit the shell cannot carry out
      // rejects with its text, so that the page can close its window instead.
      exit(code) {
        const status = Number.isInteger(code) ? Number(code) : 0;
        return post({ kind: "exit", code: status }).then(() => undefined, plainText);
      },
    },
  };
  Object.defineProperty(api, "__dispatch", { value: dispatch });
  Object.defineProperty(window, "__SW__", { value: api, configurable: false, enumerable: false, writable: false });

  // Drag regions: a primary press on an element inside [data-sw-drag-region] that
  // then moves more than 5 px hands the drag to the window manager; a press that
  // stays within 5 px reaches the page as an ordinary click.
  /** @type {{ id: number, x: number, y: number } | null} */
  let press = null;
  const editable = "input, textarea, select, [contenteditable]:not([contenteditable=false])";
  addEventListener(
    "pointerdown",
    (e) => {
      press = null;
      if (e.button !== 0 || !e.isPrimary || !(e.target instanceof Element)) return;
      const region = e.target.closest("[data-sw-drag-region]");
      if (!region) return;
      const field = e.target.closest(editable);
      if (field && region.contains(field)) return;
      press = { id: e.pointerId, x: e.screenX, y: e.screenY };
    },
    true,
  );
  addEventListener(
    "pointermove",
    (e) => {
      if (!press || e.pointerId !== press.id) return;
      if ((e.buttons & 1) === 0) {
        press = null;
        return;
      }
      if (Math.hypot(e.screenX - press.x, e.screenY - press.y) <= 5) return;
      const { x, y } = press;
      press = null;
      post({ kind: "drag", x, y }).catch(() => {});
    },
    true,
  );
  const release = () => {
    press = null;
  };
  addEventListener("pointerup", release, true);
  addEventListener("pointercancel", release, true);
  addEventListener("blur", release);
})();
