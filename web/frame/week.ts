export interface IsoWeek {
  year: number;
  week: number;
}

const DAY_MS = 86_400_000;

// Works on the local calendar date only; computing in UTC keeps DST shifts out.
export function isoWeek(date: Date): IsoWeek {
  const day = Date.UTC(date.getFullYear(), date.getMonth(), date.getDate());
  const n = ((new Date(day).getUTCDay() + 6) % 7) + 1;
  const thursday = new Date(day + (4 - n) * DAY_MS);
  const year = thursday.getUTCFullYear();
  const week = Math.ceil(((thursday.getTime() - Date.UTC(year, 0, 1)) / DAY_MS + 1) / 7);
  return { year, week };
}

// A date text read as local midnight of that calendar date.
function localDate(text: string): Date {
  const [y, m, d] = text.split("-").map(Number);
  return new Date(y, m - 1, d);
}

export function weekLabel(start: string, end: string): string {
  const s = localDate(start);
  const e = localDate(end);
  const { year, week } = isoWeek(s);
  const md = (d: Date) => `${d.getMonth() + 1}/${d.getDate()}`;
  return `${year}-W${week} · ${md(s)} - ${md(e)}`;
}
