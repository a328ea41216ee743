// Calendar dates as "YYYY-MM-DD" texts. A date text names the same day in every
// time zone, so everything here works on year, month and day numbers and never
// goes through `new Date(text)` (UTC midnight) or `toISOString()` (UTC).
// Only `todayString` and `dateFromLocal` read the local clock or time zone.
//
//   parseDate(text)        -> { y, m, d } or null when the text is not a valid date
//   toDateText(y, m, d)    -> "YYYY-MM-DD" (month and day carried when out of range)
//   isDateText(text)       -> whether the text is a valid calendar date
//   dateFromLocal(date)    -> the local calendar day of a JS Date
//   todayString()          -> today's local date
//   addDays(text, n)       -> the date n days later (n < 0: earlier)
//   daysBetween(a, b)      -> whole days from a to b (b - a)
//   weekdayOf(text)        -> 0 = Sunday … 6 = Saturday
//   daysInMonth(y, m)      -> 28 … 31
//   weekRange(text)        -> { start: Monday, end: Sunday } of its week
//   isoWeekOf(text)        -> { year, week } of ISO 8601
//   formatDayLabel(text)   -> "7月27日 周一"
//   groupByDate(entries)   -> Map date -> that day's entries, order desc then createdAt desc
//
// An invalid text is handed back unchanged by the helpers that return a date
// (weekRange gives it as both ends) and formatDayLabel returns it as it is.
import type { DateRange, Entry } from "./types";

export interface CalendarDate {
  y: number;
  m: number;
  d: number;
}

const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/;

export function daysInMonth(y: number, m: number): number {
  if (m === 2) return (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0 ? 29 : 28;
  return m === 4 || m === 6 || m === 9 || m === 11 ? 30 : 31;
}

export function parseDate(text: string): CalendarDate | null {
  const match = typeof text === "string" ? DATE_RE.exec(text) : null;
  if (!match) return null;
  const y = Number(match[1]);
  const m = Number(match[2]);
  const d = Number(match[3]);
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return null;
  return { y, m, d };
}

export function isDateText(text: string): boolean {
  return parseDate(text) !== null;
}

// Day number since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
function dayNumber(y: number, m: number, d: number): number {
  const yy = m <= 2 ? y - 1 : y;
  const era = Math.floor(yy / 400);
  const yoe = yy - era * 400;
  const mp = (m + 9) % 12;
  const doy = Math.floor((153 * mp + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

function fromDayNumber(z: number): CalendarDate {
  const zz = z + 719468;
  const era = Math.floor(zz / 146097);
  const doe = zz - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp < 10 ? mp + 3 : mp - 9;
  return { y: yoe + era * 400 + (m <= 2 ? 1 : 0), m, d };
}

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

function writeDate(c: CalendarDate): string {
  const y = c.y < 0 ? String(c.y) : String(c.y).padStart(4, "0");
  return `${y}-${pad2(c.m)}-${pad2(c.d)}`;
}

// Out-of-range months and days carry over (toDateText(2026, 1, 32) is 2026-02-01).
export function toDateText(y: number, m: number, d: number): string {
  const yy = y + Math.floor((m - 1) / 12);
  const mm = ((((m - 1) % 12) + 12) % 12) + 1;
  return writeDate(fromDayNumber(dayNumber(yy, mm, 1) + d - 1));
}

export function dateFromLocal(date: Date): string {
  return writeDate({ y: date.getFullYear(), m: date.getMonth() + 1, d: date.getDate() });
}

export function todayString(): string {
  return dateFromLocal(new Date());
}

export function addDays(text: string, n: number): string {
  const c = parseDate(text);
  if (!c) return text;
  return writeDate(fromDayNumber(dayNumber(c.y, c.m, c.d) + Math.trunc(n)));
}

export function daysBetween(from: string, to: string): number {
  const a = parseDate(from);
  const b = parseDate(to);
  if (!a || !b) return 0;
  return dayNumber(b.y, b.m, b.d) - dayNumber(a.y, a.m, a.d);
}

export function weekdayOf(text: string): number {
  const c = parseDate(text);
  if (!c) return 0;
  // 1970-01-01 was a Thursday.
  return (((dayNumber(c.y, c.m, c.d) + 4) % 7) + 7) % 7;
}

export function weekRange(text: string): DateRange {
  const c = parseDate(text);
  if (!c) return { start: text, end: text };
  const z = dayNumber(c.y, c.m, c.d);
  const fromMonday = (((z + 3) % 7) + 7) % 7;
  return { start: writeDate(fromDayNumber(z - fromMonday)), end: writeDate(fromDayNumber(z - fromMonday + 6)) };
}

// ISO 8601: the week belongs to the year of its Thursday.
export function isoWeekOf(text: string): { year: number; week: number } {
  const c = parseDate(text);
  if (!c) return { year: 0, week: 0 };
  const z = dayNumber(c.y, c.m, c.d);
  const thursday = z - ((((z + 3) % 7) + 7) % 7) + 3;
  const year = fromDayNumber(thursday).y;
  return { year, week: Math.floor((thursday - dayNumber(year, 1, 1)) / 7) + 1 };
}

const WEEKDAY_CHARS = ["日", "一", "二", "三", "四", "五", "六"];

// The zh-CN short date of a date text, as 2026/7/27.
export function shortDate(dateText: string): string {
  const [y, m, d] = dateText.split("-").map(Number);
  return `${y}/${m}/${d}`;
}

export function formatDayLabel(text: string): string {
  const c = parseDate(text);
  if (!c) return typeof text === "string" ? text : "";
  return `${c.m}月${c.d}日 周${WEEKDAY_CHARS[weekdayOf(text)]}`;
}

export function groupByDate(entries: readonly Entry[]): Map<string, Entry[]> {
  const groups = new Map<string, Entry[]>();
  for (const e of entries) {
    const list = groups.get(e.date);
    if (list) list.push(e);
    else groups.set(e.date, [e]);
  }
  for (const list of groups.values()) {
    if (list.length > 1) list.sort(compareWithinDay);
  }
  return groups;
}

function orderOf(e: Entry): number {
  return typeof e.order === "number" && !Number.isNaN(e.order) ? e.order : 0;
}

function compareWithinDay(a: Entry, b: Entry): number {
  const hasOrders = typeof a.order === "number" && typeof b.order === "number";
  if (hasOrders) {
    const byOrder = orderOf(b) - orderOf(a);
    if (byOrder !== 0) return byOrder;
  }
  return (b.createdAt || 0) - (a.createdAt || 0);
}
