// Text cuts count UTF-16 code units, the unit of the string type itself.
export function cut(content: string, units: number): string {
  return content.length > units ? `${content.slice(0, units)}…` : content;
}
