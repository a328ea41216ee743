// The chart's elements, which the PDF export measures and restyles while it captures.
import { useRef } from "react";
import type { ChartElements } from "./exportPdf";

export function useChartRefs() {
  return {
    page: useRef<HTMLDivElement>(null),
    card: useRef<HTMLDivElement>(null),
    bodyRow: useRef<HTMLDivElement>(null),
    list: useRef<HTMLDivElement>(null),
    body: useRef<HTMLDivElement>(null),
    strip: useRef<HTMLDivElement>(null),
    stripShift: useRef<HTMLDivElement>(null),
    listShift: useRef<HTMLDivElement>(null),
    stripZoom: useRef<HTMLDivElement>(null),
    listZoom: useRef<HTMLDivElement>(null),
    bodyZoom: useRef<HTMLDivElement>(null),
  };
}

export type ChartRefs = ReturnType<typeof useChartRefs>;

export function chartElements(r: ChartRefs): ChartElements {
  return {
    page: r.page.current,
    card: r.card.current,
    bodyRow: r.bodyRow.current,
    list: r.list.current,
    body: r.body.current,
    strip: r.strip.current,
    zooms: [r.stripZoom.current, r.listZoom.current, r.bodyZoom.current],
    shifts: [r.stripShift.current, r.listShift.current],
  };
}
