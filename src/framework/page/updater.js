// @ts-check
// window.__SW__.updater, placed after the page interface object: check() gives
// null or an update whose downloadAndInstall(onEvent) reports Started, Progress
// and Finished through an event channel of its own; lastUpdateFailure says why
// the update before this start did not take.
(() => {
  "use strict";
  // The shell puts the last update's failure, when there was one, just before this script.
  const handoff = /** @type {{ __SW_UPDATER_NOTICE__?: unknown }} */ (/** @type {unknown} */ (window));
  const notice = handoff.__SW_UPDATER_NOTICE__;
  delete handoff.__SW_UPDATER_NOTICE__;
  const sw = window.__SW__;
  if (!sw || !sw.core || sw.updater) return;

  let seq = 0;
  const channelName = () => {
    seq += 1;
    return "updater-progress-" + Date.now().toString(36) + "-" + Math.random().toString(36).slice(2, 10) + "-" + seq;
  };

  /**
   * The update as the shell's check describes it; rid names it for the download.
   * @typedef {Omit<import("./types").AppUpdate, "downloadAndInstall"> & { rid: number }} UpdateMeta
   */

  /** @param {UpdateMeta} meta @returns {import("./types").AppUpdate} */
  const makeUpdate = (meta) =>
    Object.freeze({
      version: meta.version,
      body: meta.body,
      currentVersion: meta.currentVersion,
      date: meta.date,
      rawJson: meta.rawJson,
      /** @param {(e: import("./types").DownloadEvent) => void} [onEvent] */
      async downloadAndInstall(onEvent) {
        const channel = channelName();
        /** @type {(() => void) | null} */
        let unlisten = null;
        if (typeof onEvent === "function" && sw.event && sw.event.listen) {
          unlisten = await sw.event.listen(channel, (/** @type {import("./types").ShellEvent<any>} */ e) => {
            try {
              onEvent(e.payload);
            } catch (err) {
              console.error(err);
            }
          });
        }
        try {
          await sw.core.invoke("plugin:updater|download_and_install", { rid: meta.rid, channel });
        } finally {
          if (unlisten) unlisten();
        }
      },
    });

  Object.defineProperty(sw, "updater", {
    value: Object.freeze({
      lastUpdateFailure: typeof notice === "string" && notice !== "" ? notice : null,
      async check() {
        const meta = /** @type {UpdateMeta | null} */ (await sw.core.invoke("plugin:updater|check", {}));
        return meta ? makeUpdate(meta) : null;
      },
    }),
    enumerable: true,
  });
})();
