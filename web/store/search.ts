// Whether the query's characters occur in the text in order. Both texts are
// already lower-cased; the search keeps its texts that way. Greedy leftmost
// matching is exact for subsequences, so each query character is found with
// one native indexOf after the previous match.
export function matchesLowered(text: string, query: string): boolean {
  let at = 0;
  for (let i = 0; i < query.length; i++) {
    const found = text.indexOf(query[i], at);
    if (found < 0) return false;
    at = found + 1;
  }
  return true;
}
