// Translucent borders of large boxes made opaque in the picture, the same pixels:
// the colour maths and the change of the copy's styles.

export type Rgba = [number, number, number, number];

export function parseColor(text: string): Rgba | null {
  const m = /^rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)\s*(?:[,/]\s*([\d.]+)(%?))?\s*\)$/.exec(text.trim());
  if (!m) return null;
  const a = m[4] === undefined ? 1 : Number(m[4]) / (m[5] ? 100 : 1);
  return [Number(m[1]), Number(m[2]), Number(m[3]), a];
}

// `top` painted over `under`.
export const over = (top: Rgba, under: Rgba): Rgba => {
  const a = top[3] + under[3] * (1 - top[3]);
  if (a === 0) return [0, 0, 0, 0];
  const mix = (i: number) => (top[i] * top[3] + under[i] * under[3] * (1 - top[3])) / a;
  return [mix(0), mix(1), mix(2), a];
};

// The flat colour under the borders of `el`: its own background over those of
// its ancestors down to the first opaque one, else over `base`; null where an
// image or a gradient takes part.
function backdropOf(el: Element, view: Window, base: Rgba): Rgba | null {
  const layers: Rgba[] = [];
  for (let n: Element | null = el; n; n = n.parentElement) {
    const cs = view.getComputedStyle(n);
    if (cs.backgroundImage !== "none") return null;
    const c = parseColor(cs.backgroundColor);
    if (!c) return null;
    if (c[3] > 0) layers.push(c);
    if (c[3] >= 1) break;
  }
  let colour = layers.length && layers[layers.length - 1][3] >= 1 ? (layers.pop() as Rgba) : base;
  while (layers.length) colour = over(layers.pop() as Rgba, colour);
  return colour;
}

// A box at least this long on one side is worth mending.
const LARGE_BOX = 512;
const SIDES = ["top", "right", "bottom", "left"] as const;

// Gives the large boxes of `copy` the opaque colours that their translucent
// borders show over their background in `source`, laid out, the same pixels:
// a translucent border costs the webview the whole box at every page or strip
// it draws of the picture, tenfold the rest of a report or a chart.
export function opaqueBorders(
  source: Element,
  copy: Element,
  baseColour: string,
  set: (el: HTMLElement, prop: string, value: string) => void = (el, prop, value) =>
    el.style.setProperty(prop, value, "important"),
): void {
  const view = source.ownerDocument.defaultView;
  const base = parseColor(baseColour) ?? [255, 255, 255, 1];
  if (!view) return;
  const from = [source, ...Array.from(source.querySelectorAll("*"))];
  const to = [copy, ...Array.from(copy.querySelectorAll("*"))];
  if (from.length !== to.length) return;
  // Every box is read before any is changed: a change in between would have
  // the next read lay the whole document out again.
  const changes: [HTMLElement, string, string][] = [];
  for (let i = 0; i < from.length; i++) {
    const el = from[i] as HTMLElement;
    if (!(el instanceof view.HTMLElement) || Math.max(el.offsetWidth, el.offsetHeight) < LARGE_BOX) continue;
    const cs = view.getComputedStyle(el);
    // Its own background lies under its borders only when drawn to the border's edge.
    if (cs.backgroundClip !== "border-box") continue;
    let backdrop: Rgba | null | undefined;
    for (const side of SIDES) {
      if (!(parseFloat(cs.getPropertyValue(`border-${side}-width`)) > 0)) continue;
      const c = parseColor(cs.getPropertyValue(`border-${side}-color`));
      if (!c || c[3] >= 1 || c[3] <= 0) continue;
      if (backdrop === undefined) backdrop = backdropOf(el, view, base);
      if (!backdrop) break;
      const [r, g, b] = over(c, backdrop).map(Math.round);
      changes.push([to[i] as HTMLElement, `border-${side}-color`, `rgb(${r}, ${g}, ${b})`]);
    }
  }
  for (const [el, prop, value] of changes) set(el, prop, value);
}
