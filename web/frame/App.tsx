import { useCallback, useEffect, useRef, useState } from "react";
import { entriesUnanswered, useAppStore } from "../store/appStore";
import { inDesktopShell, listen } from "../store/bridge";
import { KEYS } from "../store/recordStorage";
import { useStorageState, watchShellStorage } from "../store/storageState";
import { isComposing, matchesShortcut, readBindings } from "../shared/lib/shortcuts";
import { applyTheme, getTheme, THEME_KEY } from "../shared/lib/themes";
import { FloatingQuickEntry } from "../views/quick-entry/FloatingQuickEntry";
import { loadAnnouncement, type Announcement } from "../views/updates/announcement";
import { StartupStatusStep } from "../views/updates/StartupStatusStep";
import { MainLayout } from "./MainLayout";
import { PrivacyConsent } from "./PrivacyConsent";
import { StorageStartScreen } from "./StorageStartScreen";
import { consentStored, isFloatingMode, onDevHost, storeConsent } from "./startup";
import { connectSync } from "./syncWiring";

export function DesktopOnlyNotice() {
  return (
    <div className="notice-screen">
      <div className="notice-card">
        <div className="notice-sign">🖥️</div>
        <div className="notice-title">请在桌面应用中运行</div>
        <div className="notice-text">Scribwell是桌面应用程序，请在安装后通过桌面快捷方式启动。</div>
      </div>
    </div>
  );
}

function onKeyDown(e: KeyboardEvent): void {
  // Keys that an input method is composing with are part of the typed text.
  if (isComposing(e)) return;
  const bindings = readBindings();
  const store = useAppStore.getState();
  if (matchesShortcut(bindings.quickEntry, e)) {
    e.preventDefault();
    store.setQuickEntryOpen(true);
  }
  if (matchesShortcut(bindings.search, e)) {
    e.preventDefault();
    store.setSearchOpen(true);
  }
  // A dialog that took the Escape itself (the quick entry asks before it drops typed text) closes by its own rule.
  if (e.key === "Escape" && !e.defaultPrevented) {
    store.setQuickEntryOpen(false);
    store.setSearchOpen(false);
  }
}

export function App() {
  const [startupDone, setStartupDone] = useState(onDevHost);
  const [consentGiven, setConsentGiven] = useState(false);
  const [announcement, setAnnouncement] = useState<Announcement | null>(null);
  const storageChecked = useStorageState((s) => s.checked);
  const storageProblem = useStorageState((s) => s.startProblem);
  const [storageRead, setStorageRead] = useState(false);

  useEffect(() => watchShellStorage(!isFloatingMode), []);
  useEffect(() => connectSync(), []);

  useEffect(() => {
    applyTheme(getTheme());
    // Follow a theme chosen and entries saved in the other window: a save of
    // this window then builds on them. The floating panel shows no entries and
    // reads the stored list before its own save, so it takes the other
    // window's list only to keep a change of its own still on its way:
    // parsing the whole history at every save of the main window held up the
    // web process the two pages share.
    const onStorage = (e: StorageEvent) => {
      if (e.key === THEME_KEY) applyTheme(getTheme());
      else if (e.key === KEYS.entries && (!isFloatingMode || entriesUnanswered()))
        useAppStore.getState().reloadEntries();
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);

  useEffect(() => {
    if (!isFloatingMode) return;
    document.body.classList.add("floating-mode");
    return () => document.body.classList.remove("floating-mode");
  }, []);

  useEffect(() => {
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  useEffect(() => {
    let gone = false;
    const offs: (() => void)[] = [];
    const keep = (off: () => void) => (gone ? off() : offs.push(off));
    void listen("open-quick-entry", () => useAppStore.getState().setQuickEntryOpen(true)).then(keep);
    void listen("entry-submitted", () => {
      // An empty or unreadable list is no save from the other window: the entries stay.
      useAppStore.getState().reloadEntries();
    }).then(keep);
    return () => {
      gone = true;
      offs.forEach((off) => off());
    };
  }, []);

  // Once per page start, when the main layout is first reached inside the shell.
  const announcementAsked = useRef(false);
  useEffect(() => {
    if (!startupDone || !inDesktopShell || isFloatingMode || announcementAsked.current) return;
    announcementAsked.current = true;
    loadAnnouncement()
      .then((a) => {
        if (a) setAnnouncement(a);
      })
      .catch(() => {});
  }, [startupDone]);

  const onAgree = useCallback(() => {
    storeConsent();
    setConsentGiven(true);
  }, []);
  const onStartupDone = useCallback(() => setStartupDone(true), []);

  if (isFloatingMode) {
    return (
      <div className="floating-shell">
        <FloatingQuickEntry />
      </div>
    );
  }
  if (!inDesktopShell && !onDevHost) return <DesktopOnlyNotice />;
  // What the shell found in the profile comes first: consent and an empty list
  // must not look like a fresh installation.
  if (!storageChecked) return null;
  if (storageProblem && !storageRead) return <StorageStartScreen onContinue={() => setStorageRead(true)} />;
  if (inDesktopShell && !consentGiven && !consentStored()) return <PrivacyConsent onAgree={onAgree} />;
  if (!startupDone) return <StartupStatusStep onDone={onStartupDone} />;
  return <MainLayout announcement={announcement} onCloseAnnouncement={() => setAnnouncement(null)} />;
}
