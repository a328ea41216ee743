// How much of a content-service text the page shows, in UTF-16 code units as
// the page counts. The shell takes answers of up to 10 MB; past these lengths a
// text is no announcement, notice or changelog that anyone wrote for its box,
// and laying it out whole would cost far more than it could tell.

// The banner scrolls after four lines; 500 is already a dozen of them in the
// narrowest window, where a maker's announcement is a line or two.
export const ANNOUNCEMENT_MAX = 500;
// The start-up notice is read in the second or so before the start goes on.
export const NOTICE_MAX = 1000;
// One version's notes; the longest real ones run to a few thousand characters.
export const CHANGELOG_MAX = 10000;
// A version number such as 2.10.0-beta.3.
export const VERSION_MAX = 64;

// The text up to max code units, followed by "…" when it was longer; a
// character made of two code units is never split.
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const high = text.charCodeAt(max - 1);
  const end = high >= 0xd800 && high <= 0xdbff ? max - 1 : max;
  return `${text.slice(0, end)}…`;
}
