// Inline style values set for the capture, each put back afterwards as it was.
export class StyleStash {
  private saved: [HTMLElement, string, string, string][] = [];

  set(el: HTMLElement | null, prop: string, value: string, important = false): void {
    if (!el) return;
    this.saved.push([el, prop, el.style.getPropertyValue(prop), el.style.getPropertyPriority(prop)]);
    el.style.setProperty(prop, value, important ? "important" : "");
  }

  restore(): void {
    for (const [el, prop, value, priority] of this.saved.reverse()) {
      if (value) el.style.setProperty(prop, value, priority);
      else el.style.removeProperty(prop);
    }
    this.saved = [];
  }
}
