import type { MouseEvent } from "react";
import { useAppStore } from "../store/appStore";
import { addDays, todayString, weekRange } from "../store/dates";
import { ChevronLeftIcon, ChevronRightIcon } from "../shared/ui/icons";
import { SearchIcon } from "./icons";
import { useBoundShortcut } from "./useBoundShortcut";
import { VIEWS, type ViewSpec } from "./viewRegistry";
import { weekLabel } from "./week";

export function AppHeader() {
  const activeView = useAppStore((s) => s.activeView);
  const selectedDateRange = useAppStore((s) => s.selectedDateRange);
  const setSelectedDateRange = useAppStore((s) => s.setSelectedDateRange);
  const setSearchOpen = useAppStore((s) => s.setSearchOpen);
  const searchKeys = useBoundShortcut("search");

  const current = weekRange(todayString());
  const shown = selectedDateRange ?? current;
  const isCurrent = shown.start === current.start && shown.end === current.end;
  // A view outside the registry shows no title and no week switcher.
  const view: ViewSpec | undefined = VIEWS[activeView];
  const showWeek = view?.weekSwitcher ?? false;

  const openSearch = (e: MouseEvent<HTMLButtonElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    setSearchOpen(true, { right: r.right, bottom: r.bottom });
  };

  return (
    <header className="tb">
      <div className="tb-bc">
        <span>Scribwell</span>
        <span className="sep">/</span>
        <span className="cur">{view?.title ?? ""}</span>
      </div>
      {showWeek && (
        <div className="tb-ws">
          <button
            type="button"
            className="tb-wb"
            title="前一周"
            aria-label="前一周"
            onClick={() => setSelectedDateRange(weekRange(addDays(shown.start, -7)))}
          >
            <ChevronLeftIcon />
          </button>
          <span className="tb-wl">{weekLabel(shown.start, shown.end)}</span>
          <button
            type="button"
            className="tb-wb"
            title="后一周"
            aria-label="后一周"
            onClick={() => setSelectedDateRange(weekRange(addDays(shown.start, 7)))}
          >
            <ChevronRightIcon />
          </button>
        </div>
      )}
      {showWeek && !isCurrent && (
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => setSelectedDateRange(null)}>
          本周
        </button>
      )}
      <button type="button" className="tb-srch" onClick={openSearch}>
        <SearchIcon />
        <span>全局搜索</span>
        <kbd>{searchKeys}</kbd>
      </button>
    </header>
  );
}
