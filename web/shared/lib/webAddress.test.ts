import { expect, it } from "vitest";
import { webAddress } from "./webAddress";

it.each<[string, { host: string; loopback: boolean; ipv6: boolean } | null]>([
  ["http://localhost:11434/v1", { host: "localhost", loopback: true, ipv6: false }],
  ["http://LOCALHOST/", { host: "localhost", loopback: true, ipv6: false }],
  ["http://127.0.0.1:3000", { host: "127.0.0.1", loopback: true, ipv6: false }],
  ["http://127.1/", { host: "127.0.0.1", loopback: true, ipv6: false }],
  ["http://127.255.255.254", { host: "127.255.255.254", loopback: true, ipv6: false }],
  ["http://[::1]:8080", { host: "[::1]", loopback: true, ipv6: true }],
  ["http://[0:0:0:0:0:0:0:1]/", { host: "[::1]", loopback: true, ipv6: true }],
  ["http://[fe80::1]:3000", { host: "[fe80::1]", loopback: false, ipv6: true }],
  ["https://[2001:db8::1]/", { host: "[2001:db8::1]", loopback: false, ipv6: true }],
  ["http://128.0.0.1", { host: "128.0.0.1", loopback: false, ipv6: false }],
  ["http://localhost.example.com", { host: "localhost.example.com", loopback: false, ipv6: false }],
  ["http://127.0.0.1.example.com", { host: "127.0.0.1.example.com", loopback: false, ipv6: false }],
  ["http://10.0.0.9:3000", { host: "10.0.0.9", loopback: false, ipv6: false }],
  ["  https://sync.example.com  ", { host: "sync.example.com", loopback: false, ipv6: false }],
  ["sync.example.com", null],
  ["", null],
])("%j", (text, expected) => {
  const address = webAddress(text);
  if (expected === null) expect(address).toBeNull();
  else expect(address).toMatchObject(expected);
});
