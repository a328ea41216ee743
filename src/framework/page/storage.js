// @ts-check
// window.localStorage and window.__SW__.storage on the program's own pages,
// over the shell's records. Reads come from the texts the page holds; the
// shell hands them over in the classic script /sw-storage.js, which runs before
// any module script. Usually they came ahead, at document start, and the
// classic script brings only what was written since. A write changes the
// page's text at once and is posted to the "storage" message handler, whose
// answer comes once it is committed or refused; another window's write
// arrives through __change as a "storage" event.
// A long text that changed in its middle crosses as that middle only, both ways:
// the ends the shell already holds stay there.
(() => {
  "use strict";
  const api = window.__SW__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.storage;
  if (!api || !handler || api.storage) return;

  /** @typedef {import("./types").StorageRefusal} StorageRefusal */
  // "rebase": the shell holds another text than a changed middle was made against.
  /** @typedef {{ ok: true, seq: number } | { ok: false, code: import("./types").StorageRefusalCode | "rebase", message: string, text: string | null, seq: number }} WriteAnswer */

  /** @type {Map<string, string>} */
  const texts = new Map();
  // The sequence number of the write whose text is held, per key (0: the text
  // came from the file); keys without one are as the boot script had them.
  /** @type {Map<string, number>} */
  const keySeq = new Map();
  let loadedSeq = 0;
  // The newest own write per key that is not yet answered, by its id; its
  // number once the shell has received it.
  /** @type {Map<string, number>} */
  const ownLatest = new Map();
  /** @type {Map<number, { key: string, seq: number | null, done: Promise<WriteAnswer> }>} */
  const unanswered = new Map();
  /** @type {Set<Promise<void>>} */
  const inFlight = new Set();
  let nextId = 1;
  /** @type {"ready" | "failed"} */
  let state = "failed";
  let failure = "存储的记录没有送到页面";
  let maxChars = 0;
  let loaded = false;
  /** @type {[string, string | null, number, string, ([number, number] | undefined)?, (number | undefined)?][]} */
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
    // Whatever came before the load is in the loaded texts.
    return Math.max(keySeq.get(key) ?? 0, loadedSeq);
  };
  // The sequence number of the write whose text this page holds for the key:
  // what a change sent as its middle only must have been made against.
  /** @param {string} key */
  const heldSeq = (key) => {
    const own = ownLatest.get(key);
    if (own === undefined) return keySeq.get(key) ?? -1;
    const pending = unanswered.get(own);
    return pending && pending.seq !== null ? pending.seq : -1;
  };
  // Shorter texts cross whole: their middle would save next to nothing.
  const MIDDLE_FROM = 16384;
  // How long the unchanged front and back of two texts are, in UTF-16 units,
  // never ending inside a surrogate pair. Blocks compare at the speed of memcmp.
  /** @param {string} a @param {string} b @returns {[number, number]} */
  const keptEnds = (a, b) => {
    const n = Math.min(a.length, b.length);
    const BLOCK = 2048;
    let front = 0;
    while (front + BLOCK <= n && a.slice(front, front + BLOCK) === b.slice(front, front + BLOCK)) front += BLOCK;
    while (front < n && a.charCodeAt(front) === b.charCodeAt(front)) front++;
    if (front > 0 && (a.charCodeAt(front - 1) & 0xfc00) === 0xd800) front--;
    const most = n - front;
    let back = 0;
    while (
      back + BLOCK <= most &&
      a.slice(a.length - back - BLOCK, a.length - back) === b.slice(b.length - back - BLOCK, b.length - back)
    )
      back += BLOCK;
    while (back < most && a.charCodeAt(a.length - 1 - back) === b.charCodeAt(b.length - 1 - back)) back++;
    if (back > 0 && (a.charCodeAt(a.length - back) & 0xfc00) === 0xdc00) back--;
    return [front, back];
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
    /** @type {import("./types").StorageWrite} */
    let message = { id, key, text };
    if (text !== null && previous !== null && text.length >= MIDDLE_FROM && previous.length >= MIDDLE_FROM) {
      const [front, back] = keptEnds(previous, text);
      const own = ownLatest.get(key);
      // Made against this page's own write still on its way, or the key's write it holds.
      message = {
        id,
        key,
        text: text.slice(front, text.length - back),
        keep: [front, back],
        baseId: own ?? 0,
        baseSeq: own === undefined ? Math.max(keySeq.get(key) ?? 0, 0) : 0,
      };
    }
    put(key, text);
    ownLatest.set(key, id);
    /** @param {import("./types").StorageWrite} m @returns {Promise<WriteAnswer>} */
    const post = (m) => handler.postMessage(m).then((reply) => /** @type {WriteAnswer} */ (JSON.parse(String(reply))));
    /** @type {Promise<WriteAnswer>} */
    const answered = post(message).then((answer) => {
      if (answer.ok || answer.code !== "rebase") return answer;
      // The shell holds another text than this change was made against. A later
      // own write settles the key; else the whole text goes.
      const newest = ownLatest.get(key);
      const later = newest === id ? undefined : unanswered.get(/** @type {number} */ (newest));
      if (later) return later.done;
      // Already settled by a later write of this page's own.
      if (newest !== id) return { ok: true, seq: keySeq.get(key) ?? 0 };
      return post({ id, key, text });
    });
    unanswered.set(id, { key, seq: null, done: answered });
    /** @param {WriteAnswer} answer */
    const settle = (answer) => {
      unanswered.delete(id);
      const newest = ownLatest.get(key) === id;
      if (newest) ownLatest.delete(key);
      if (answer.ok) {
        if (newest) keySeq.set(key, Math.max(keySeq.get(key) ?? 0, answer.seq));
        return;
      }
      // A later own write settles it instead.
      if (newest) {
        put(key, answer.text);
        keySeq.set(key, answer.seq);
      }
      // A whole text is never answered "rebase"; should one be, it is a failed write like any other.
      throw refusal(answer.code === "rebase" ? "io" : answer.code, answer.message);
    };
    const done = answered.then(settle, (e) =>
      // The shell never took the write: the key goes back to its text before it.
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

  /**
   * @param {string} key @param {string | null} text @param {number} seq @param {string} url
   * @param {[number, number]} [keep] with it, text is the new middle of the text of write `base`
   * @param {number} [base]
   */
  const change = (key, text, seq, url, keep, base) => {
    if (!loaded) {
      early.push([key, text, seq, url, keep, base]);
      return;
    }
    if (seq <= seqOf(key)) return;
    const oldValue = texts.has(key) ? /** @type {string} */ (texts.get(key)) : null;
    let newValue = text;
    if (keep && text !== null) {
      if (oldValue === null || heldSeq(key) !== base || keep[0] + keep[1] > oldValue.length) {
        // Not the text it was made against: the whole text, asked for again.
        handler
          .postMessage(JSON.stringify({ resync: key }))
          .then((reply) => {
            const whole = /** @type {{ text: string | null, seq: number }} */ (JSON.parse(String(reply)));
            change(key, whole.text, whole.seq, url);
          })
          .catch((e) => console.error(`storage: ${key} could not be read again: ${String(e)}`));
        return;
      }
      // Unchanged only when the middle is: the long whole is not compared.
      if (text === oldValue.slice(keep[0], oldValue.length - keep[1])) {
        keySeq.set(key, seq);
        return;
      }
      newValue = oldValue.slice(0, keep[0]) + text + oldValue.slice(oldValue.length - keep[1]);
    }
    put(key, newValue);
    keySeq.set(key, seq);
    if (!keep && oldValue === newValue) return;
    try {
      window.dispatchEvent(new StorageEvent("storage", { key, oldValue, newValue, url, storageArea: null }));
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

  /** @typedef {{ state: "ready" | "failed", failure: string, maxChars: number, seq: number, texts: [string, string, number][] }} Boot */
  // The texts as the shell made them just before the page's load, run as a
  // script at document start: held until the page's classic script says what
  // was written since, or that the page must load afresh.
  /** @type {Boot | null} */
  let ahead = null;
  /** @param {Boot} boot */
  const boot = (boot) => {
    if (!loaded) ahead = boot;
  };
  /** @param {number} from @param {number} seq @param {[string, string | null, number][]} written */
  const since = (from, seq, written) => {
    if (loaded) return;
    if (ahead && ahead.seq === from) {
      load(ahead, written, seq);
      return;
    }
    // This page ran another boot, or none: the whole texts, before any module script runs.
    document.write('<script src="/sw-storage.js?whole"></scr' + "ipt>");
  };
  /**
   * @param {Boot} boot
   * @param {[string, string | null, number][]} [since] written after the boot was made
   * @param {number} [seq] the shell's sequence number with those
   */
  const load = (boot, since = [], seq = boot.seq) => {
    if (loaded) return;
    loaded = true;
    ahead = null;
    state = boot.state;
    failure = boot.failure;
    maxChars = boot.maxChars;
    loadedSeq = seq;
    for (const [key, text, seq] of boot.texts) {
      texts.set(key, text);
      keySeq.set(key, seq);
    }
    for (const [key, text, seq] of since) {
      put(key, text);
      keySeq.set(key, seq);
    }
    for (const args of early.splice(0)) change(...args);
    // The shell hands this page only what changed since the texts it holds.
    if (state === "ready")
      handler.postMessage(JSON.stringify({ loaded: loadedSeq, held: [...keySeq] })).catch(() => {});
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
  Object.defineProperty(storage, "__load", { value: (/** @type {Boot} */ b) => load(b) });
  Object.defineProperty(storage, "__boot", { value: boot });
  Object.defineProperty(storage, "__since", { value: since });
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
