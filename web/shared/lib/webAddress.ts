// What an address typed by the user names: its scheme and host, and whether
// that host is this computer or an IPv6 literal. The shell makes the same
// distinctions (plain http only to this computer; no IPv6 literal in the
// page's policy), so the page can refuse before it asks.
export interface WebAddress {
  protocol: string;
  host: string;
  loopback: boolean;
  ipv6: boolean;
}

// Null when the text is no address. The URL parser has already put the host
// in its one form: lower case, "127.1" as "127.0.0.1", IPv6 compressed.
export function webAddress(text: string): WebAddress | null {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  const host = url.hostname;
  return {
    protocol: url.protocol,
    host,
    loopback: host === "localhost" || host === "[::1]" || /^127(\.\d{1,3}){3}$/.test(host),
    ipv6: host.startsWith("["),
  };
}
