// The page interface object, window.__SW__, placed at document start on every
// page. Calls travel as JSON text over the "ipc" script message handler, whose
// promise resolves with the answer's JSON text or rejects with an Error whose
// message is the rejection text; the page sees that text itself.
#include <string>

#include "framework.hpp"

namespace sw::fw {

namespace {

// Begins a function that only kEnd closes, so kProcess can stand between them and still see post,
// plainText and api. It returns early when window.__SW__ exists already or there is no ipc
// handler. listen stores its handler only after the host has answered, so an event dispatched
// before then misses it. dispatch walks a copy of the map, so handlers may listen or unlisten
// meanwhile, and rethrows errors from a timer so the remaining handlers still run. A press at
// (100, 100) moved to (103, 104) is exactly 5 px and stays a click; (104, 104) posts one drag with
// the press's own coordinates.
constexpr const char* kCore = R"JS((() => {
  "use strict";
  if (window.__SW__) return;
  const ipc = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!ipc) return;
  const post = (message) => ipc.postMessage(JSON.stringify(message));
  const plainText = (e) => {
    throw e && typeof e.message === "string" ? e.message : String(e);
  };
  const invoke = (cmd, args = {}) => {
    let message;
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const view = args instanceof ArrayBuffer ? new Uint8Array(args)
          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message = { kind: "invoke", cmd: String(cmd), bytes: Array.from(view) };
      } else {
        message = { kind: "invoke", cmd: String(cmd), args: args === undefined || args === null ? {} : args };
      }
      return post(message).then((text) => (typeof text === "string" ? JSON.parse(text) : null), plainText);
    } catch (e) {
      return Promise.reject(e && typeof e.message === "string" ? e.message : String(e));
    }
  };

  const handlers = new Map();
  let nextHandler = 1;
  const unlisten = (event, id) => {
    if (!handlers.delete(id)) return;
    invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  };
  const listen = async (event, handler) => {
    const id = nextHandler++;
    await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
    handlers.set(id, { event, handler });
    return () => unlisten(event, id);
  };
  const emit = (event, payload) =>
    invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload }).then(() => undefined);
  const dispatch = (event, payload) => {
    for (const [id, entry] of [...handlers]) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (e) {
        setTimeout(() => { throw e; });
      }
    }
  };

  const api = { core: { invoke }, event: { listen, emit } };
  Object.defineProperty(api, "__dispatch", { value: dispatch });
  Object.defineProperty(window, "__SW__", { value: api, configurable: false, enumerable: false, writable: false });

  // Drag regions: a primary press on an element inside [data-sw-drag-region] that
  // then moves more than 5 px hands the drag to the window manager; a press that
  // stays within 5 px reaches the page as an ordinary click.
  let press = null;
  const editable = "input, textarea, select, [contenteditable]:not([contenteditable=false])";
  addEventListener("pointerdown", (e) => {
    press = null;
    if (e.button !== 0 || !e.isPrimary || !(e.target instanceof Element)) return;
    const region = e.target.closest("[data-sw-drag-region]");
    if (!region) return;
    const field = e.target.closest(editable);
    if (field && region.contains(field)) return;
    press = { id: e.pointerId, x: e.screenX, y: e.screenY };
  }, true);
  addEventListener("pointermove", (e) => {
    if (!press || e.pointerId !== press.id) return;
    if ((e.buttons & 1) === 0) { press = null; return; }
    if (Math.hypot(e.screenX - press.x, e.screenY - press.y) <= 5) return;
    const { x, y } = press;
    press = null;
    post({ kind: "drag", x, y }).catch(() => {});
  }, true);
  const release = () => { press = null; };
  addEventListener("pointerup", release, true);
  addEventListener("pointercancel", release, true);
  addEventListener("blur", release);
)JS";

// Valid only between kCore and kEnd, whose function scope supplies api, post and plainText. By
// then window.__SW__ already holds api; that property cannot be reassigned, but the object behind
// it is not frozen, so process can still be added. A code that is not an integer is sent as 0:
// exit(3) sends 3, while exit(2.5) and exit() both send 0.
constexpr const char* kProcess = R"JS(
  api.process = {
    // Resolves once the program is ending; an exit the shell cannot carry out
    // rejects with its text, so that the page can close its window instead.
    exit(code) {
      const status = Number.isInteger(code) ? code : 0;
      return post({ kind: "exit", code: status }).then(() => undefined, plainText);
    },
  };
)JS";

// Closes and calls the function that kCore opens. Without it the script is a syntax error and none
// of it runs.
constexpr const char* kEnd = R"JS(
})();
)JS";

}  // namespace

// The order of the pieces is fixed by the open function: kCore, then the optional part, then kEnd.
// Without process_facility the page finds window.__SW__.process undefined, which it can test for.
std::string page_interface_script(bool process_facility) {
  std::string script = kCore;
  if (process_facility) script += kProcess;
  script += kEnd;
  return script;
}

}  // namespace sw::fw
