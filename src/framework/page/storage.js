// @ts-check
// window.localStorage and window.__SW__.storage on the program's own pages,
// over the shell's records. Reads come from the texts the page holds; the
// shell hands them over in the classic script /sw-storage.js, which runs before
// any module script. A write changes the page's text at once and is posted to
// the "storage" message handler, whose answer comes once it is committed or
// refused; another window's write arrives through __change as a "storage" event.
(() => {
  "use strict";
  const api = window.__SW__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.storage;
  if (!api || !handler || api.storage) return;

  /** @typedef {import("./types").StorageRefusal} StorageRefusal */
  /** @typedef {{ ok: true, seq: number } | { ok: false, code: import("./types").StorageRefusalCode, message: string, text: string | null, seq: number }} WriteAnswer */

  /** @type {Map<string, string>} */
  const texts = new Map();
  // The sequence number of the text held per key; the loaded texts' for the rest.
  /** @type {Map<string, number>} */
  const keySeq = new Map();
  let loadedSeq = 0;
  // The newest own write per key that is not yet answered, by its id; its
  // number once the shell has received it.
  /** @type {Map<string, number>} */
  const ownLatest = new Map();
  /** @type {Map<number, { key: string, seq: number | null }>} */
  const unanswered = new Map();
  /** @type {Set<Promise<void>>} */
  const inFlight = new Set();
  let nextId = 1;
  /** @type {"ready" | "failed"} */
  let state = "failed";
  let failure = "存储的记录没有送到页面";
  let maxChars = 0;
  let loaded = false;
  /** @type {[string, string | null, number, string][]} */
  const early = [];

  /** @param {import("./types").StorageRefusalCode} code @param {string} message @returns {StorageRefusal} */
  const refusal = (code, message) => ({ code, message });
  /** @param {string} key */
  const seqOf = (key) => {
    const own = ownLatest.get(key);
    if (own !== undefined) {
      const pending = unanswered.get(own);
      // An own write the shell has not numbered yet is newer than anything it has sent.
      return pending && pending.seq !== null ? pending.seq : Infinity;
    }
    const seq = keySeq.get(key);
    return seq === undefined ? loadedSeq : seq;
  };
  /** @param {string} key @param {string | null} text */
  const put = (key, text) => {
    if (text === null) texts.delete(key);
    else texts.set(key, text);
  };

  /**
   * @param {string} key
   * @param {string | null} text
   * @returns {Promise<void>}
   */
  const write = (key, text) => {
    key = String(key);
    if (text !== null) text = String(text);
    if (state !== "ready") return Promise.reject(refusal("unavailable", failure));
    if (text !== null && text.length > maxChars)
      return Promise.reject(
        refusal("too-large", `a text of ${text.length} characters is longer than the ${maxChars} a key may hold`),
      );
    const id = nextId++;
    const previous = texts.has(key) ? /** @type {string} */ (texts.get(key)) : null;
    put(key, text);
    ownLatest.set(key, id);
    unanswered.set(id, { key, seq: null });
    /** @param {WriteAnswer} answer */
    const settle = (answer) => {
      unanswered.delete(id);
      const newest = ownLatest.get(key) === id;
      if (newest) ownLatest.delete(key);
      if (answer.ok) {
        if (newest) keySeq.set(key, Math.max(keySeq.get(key) ?? 0, answer.seq));
        return;
      }
      // A later own write of the key settles it instead.
      if (newest) {
        put(key, answer.text);
        keySeq.set(key, answer.seq);
      }
      throw refusal(answer.code, answer.message);
    };
    // An object, not JSON text: a long text crosses as it is, never escaped.
    const done = handler.postMessage({ id, key, text }).then(
      (reply) => settle(/** @type {WriteAnswer} */ (JSON.parse(String(reply)))),
      // The shell never took the write: the key goes back to its text before it.
      (e) =>
        settle({
          ok: false,
          code: "io",
          message: e && typeof e === "object" && "message" in e ? String(e.message) : String(e),
          text: previous,
          seq: 0,
        }),
    );
    /** @type {Promise<void>} */
    const tracked = done.then(
      () => void inFlight.delete(tracked),
      () => void inFlight.delete(tracked),
    );
    inFlight.add(tracked);
    return done;
  };

  /** @param {string} key @param {string | null} text @param {number} seq @param {string} url */
  const change = (key, text, seq, url) => {
    if (!loaded) {
      early.push([key, text, seq, url]);
      return;
    }
    if (seq <= seqOf(key)) return;
    const oldValue = texts.has(key) ? /** @type {string} */ (texts.get(key)) : null;
    put(key, text);
    keySeq.set(key, seq);
    if (oldValue === text) return;
    try {
      window.dispatchEvent(new StorageEvent("storage", { key, oldValue, newValue: text, url, storageArea: null }));
    } catch (e) {
      setTimeout(() => {
        throw e;
      });
    }
  };

  /** @param {number} id @param {number} seq */
  const receipt = (id, seq) => {
    const pending = unanswered.get(id);
    if (pending) pending.seq = seq;
  };

  /** @param {{ state: "ready" | "failed", failure: string, maxChars: number, seq: number, texts: [string, string][] }} boot */
  const load = (boot) => {
    if (loaded) return;
    loaded = true;
    state = boot.state;
    failure = boot.failure;
    maxChars = boot.maxChars;
    loadedSeq = boot.seq;
    for (const [key, text] of boot.texts) texts.set(key, text);
    for (const args of early.splice(0)) change(...args);
  };

  /** @type {import("./types").PageStorage} */
  const storage = {
    get state() {
      return state;
    },
    get failure() {
      return state === "ready" ? "" : failure;
    },
    get maxChars() {
      return maxChars;
    },
    write,
    settled: async () => {
      await Promise.all([...inFlight]);
    },
  };
  Object.defineProperty(storage, "__load", { value: load });
  Object.defineProperty(storage, "__change", { value: change });
  Object.defineProperty(storage, "__receipt", { value: receipt });
  Object.defineProperty(api, "storage", { value: storage, enumerable: true });

  /** @param {unknown} e */
  const logged = (e) => {
    const r = /** @type {Partial<StorageRefusal>} */ (e);
    console.error(`storage write refused (${String(r && r.code)}): ${String(r && r.message)}`);
  };
  // Storage.setItem's callers expect no promise: a refusal is logged here and
  // reaches those who care through __SW__.storage.write.
  const methods = {
    get length() {
      return texts.size;
    },
    /** @param {number} index */
    key(index) {
      const keys = [...texts.keys()];
      return index >= 0 && index < keys.length ? keys[index] : null;
    },
    /** @param {string} key */
    getItem(key) {
      const text = texts.get(String(key));
      return text === undefined ? null : text;
    },
    /** @param {string} key @param {string} value */
    setItem(key, value) {
      write(String(key), String(value)).catch(logged);
    },
    /** @param {string} key */
    removeItem(key) {
      if (!texts.has(String(key))) return;
      write(String(key), null).catch(logged);
    },
    clear() {
      for (const key of [...texts.keys()]) write(key, null).catch(logged);
    },
  };
  // As with Storage, the stored keys are the object's own properties.
  const local = new Proxy(Object.create(methods), {
    get: (target, p, receiver) =>
      typeof p === "string" && !(p in target) ? (methods.getItem(p) ?? undefined) : Reflect.get(target, p, receiver),
    set: (target, p, value) => {
      if (typeof p !== "string" || p in target) return false;
      methods.setItem(p, value);
      return true;
    },
    deleteProperty: (target, p) => {
      if (typeof p === "string" && !(p in target)) methods.removeItem(p);
      return true;
    },
    has: (target, p) => p in target || (typeof p === "string" && texts.has(p)),
    ownKeys: () => [...texts.keys()],
    getOwnPropertyDescriptor: (_target, p) =>
      typeof p === "string" && texts.has(p)
        ? { value: texts.get(p), writable: true, enumerable: true, configurable: true }
        : undefined,
  });
  Object.defineProperty(window, "localStorage", { value: local, configurable: true, enumerable: true });
})();
