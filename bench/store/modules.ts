// One module graph for the benchmark, so the store and the helpers share their caches as in a page.
export { useAppStore, selectFilteredEntries, selectSearchResults, cancelScheduledPush } from "../../web/store/appStore";
export { computeWeekStats, buildReportData } from "../../web/store/stats";
export { formatReportInput } from "../../web/store/aiInput";
export { todayString, addDays, weekRange } from "../../web/store/dates";
