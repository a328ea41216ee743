// A loopback sync server for the page and window tests, from the client's wire
// protocol: auth with a sync key and a device id gives a token; push stores the
// records and deletion records of that key's account (last writer wins by
// updatedAt, a tie to the later push) and tells the account's other devices'
// sockets "remote_change"; pull answers what the account received since
// lastSyncAt. Each sync key is an account of its own: no record crosses keys.
// Like the real server it refuses a push holding a record without an id (400),
// answers 401 to a token it does not know (see `expireTokens` and `restart`),
// and counts the bytes each device sends and receives. `oversizePulls` makes it
// answer pulls with more than any client takes.
// It listens on 127.0.0.1 only, answers CORS for any page origin, and stops by
// itself after `lifetimeMs`.
import { createServer } from "node:http";
import { randomBytes } from "node:crypto";
import { WebSocketServer } from "ws";

const KINDS = ["entries", "tags", "tagCategories"];

export async function startSyncFake({ keys: initialKeys = ["team-key"], lifetimeMs = 120000 } = {}) {
  let keys = initialKeys;
  const sessions = new Map(); // token -> { key, device }
  const traffic = new Map(); // device id -> { sent, received } in bytes of bodies
  const count = (device, sent, received) => {
    const t = traffic.get(device) ?? { sent: 0, received: 0 };
    t.sent += sent;
    t.received += received;
    traffic.set(device, t);
  };
  const accounts = new Map(); // sync key -> { entries, tags, tagCategories }: id -> { record, at }
  const log = [];
  let clock = 0;
  // Strictly increasing, so a record stored in the same millisecond as a pull is not skipped.
  const tick = () => (clock = Math.max(Date.now(), clock + 1));
  const stamp = (r) => (typeof r?.updatedAt === "number" ? r.updatedAt : 0);

  function account(key) {
    if (!accounts.has(key)) accounts.set(key, Object.fromEntries(KINDS.map((k) => [k, new Map()])));
    return accounts.get(key);
  }

  function cors(req, res) {
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    res.setHeader("Vary", "Origin");
    res.setHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS");
    res.setHeader("Access-Control-Allow-Headers", "Content-Type, Authorization");
  }

  function send(res, status, value, device = null, sentBytes = 0) {
    const text = JSON.stringify(value);
    if (device) count(device, sentBytes, Buffer.byteLength(text));
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(text);
  }

  function session(req) {
    const m = /^Bearer (.+)$/.exec(req.headers.authorization ?? "");
    return m ? (sessions.get(m[1]) ?? null) : null;
  }

  async function readJson(req) {
    let text = "";
    for await (const chunk of req) text += chunk;
    req.bytes = Buffer.byteLength(text);
    return JSON.parse(text);
  }

  const idless = (body) =>
    KINDS.some((kind) => Array.isArray(body[kind]) && body[kind].some((r) => typeof r?.id !== "string" || r.id === ""));

  function push(s, body) {
    const records = account(s.key);
    let changed = 0;
    for (const kind of KINDS) {
      for (const r of Array.isArray(body[kind]) ? body[kind] : []) {
        if (typeof r?.id !== "string" || r.id === "") continue;
        const old = records[kind].get(r.id);
        if (!old || stamp(r) >= stamp(old.record)) {
          records[kind].set(r.id, { record: r, at: tick() });
          changed++;
        }
      }
    }
    return changed;
  }

  function pull(s, body) {
    const records = account(s.key);
    const since = typeof body.lastSyncAt === "number" ? body.lastSyncAt : -1;
    const serverTime = tick();
    const answer = { ok: true, serverTime };
    for (const kind of KINDS) {
      answer[kind] = [...records[kind].values()].filter((v) => v.at > since && v.at <= serverTime).map((v) => v.record);
    }
    return answer;
  }

  // An answer of `total` bytes that begins as a pull with one entry: with its
  // length declared, one part and then nothing until the client goes; else
  // streamed in 1 MiB parts while the client reads. Counts what was written
  // before the client went.
  let oversize = null;
  async function oversizePull(res) {
    const state = oversize;
    const first = Buffer.from(`{"ok":true,"serverTime":${tick()},"entries":[${JSON.stringify(state.entry)}`);
    const part = Buffer.from(("," + JSON.stringify({ ...state.entry, id: "filler" })).padEnd(1024 * 1024, " "));
    let gone = false;
    const left = new Promise((ok) => res.once("close", ok)).then(() => (gone = true));
    res.writeHead(200, {
      "Content-Type": "application/json",
      ...(state.declared ? { "Content-Length": String(state.total) } : {}),
    });
    res.write(first);
    state.written = first.length;
    if (state.declared) await left;
    while (!gone && state.written + part.length < state.total) {
      state.written += part.length;
      if (!res.write(part)) await Promise.race([new Promise((ok) => res.once("drain", ok)), left]);
    }
    if (!gone) res.end("]}");
    await left;
    state.done(state.written);
  }

  const unreachable = new Set(); // device ids whose network is down
  const server = createServer(async (req, res) => {
    cors(req, res);
    if (req.method === "OPTIONS") {
      res.writeHead(204);
      res.end();
      return;
    }
    const path = new URL(req.url, "http://x").pathname.replace(/\/{2,}/g, "/");
    let body;
    try {
      body = req.method === "POST" ? await readJson(req) : {};
    } catch {
      send(res, 400, { ok: false, error: "bad json" });
      return;
    }
    const from = path === "/api/sync/auth" ? body?.device_id : session(req)?.device;
    if (unreachable.has(from)) {
      req.socket.destroy();
      return;
    }
    log.push({ path, body, auth: req.headers.authorization ?? null, device: from ?? null });
    if (req.method !== "POST") {
      send(res, 405, { ok: false, error: "method" });
      return;
    }
    if (path === "/api/sync/auth") {
      if (!keys.includes(body.card) || typeof body.device_id !== "string" || body.device_id === "") {
        send(res, 401, { ok: false, error: "卡密无效" });
        return;
      }
      const token = randomBytes(12).toString("hex");
      sessions.set(token, { key: body.card, device: body.device_id });
      send(res, 200, { ok: true, token }, body.device_id, req.bytes);
      return;
    }
    const s = session(req);
    if (!s) {
      send(res, 401, { ok: false, error: "unauthorized" });
      return;
    }
    if (path === "/api/sync/push") {
      if (idless(body)) {
        send(res, 400, { ok: false, error: "record without id" }, s.device, req.bytes);
        return;
      }
      const changed = push(s, body);
      send(res, 200, { ok: true, changed }, s.device, req.bytes);
      if (changed > 0) notify(s);
      return;
    }
    if (path === "/api/sync/pull" && oversize) {
      await oversizePull(res);
      return;
    }
    if (path === "/api/sync/pull") {
      send(res, 200, pull(s, body), s.device, req.bytes);
      return;
    }
    send(res, 404, { ok: false, error: "not found" });
  });

  const sockets = new Map(); // socket -> session once authenticated
  const wss = new WebSocketServer({ noServer: true });
  server.on("upgrade", (req, socket, head) => {
    if (new URL(req.url, "http://x").pathname !== "/ws") {
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      ws.once("message", (data) => {
        let message;
        try {
          message = JSON.parse(String(data));
        } catch {
          message = null;
        }
        const s = message?.type === "auth" ? sessions.get(message.token) : undefined;
        if (s && unreachable.has(s.device)) {
          ws.terminate();
          return;
        }
        if (!s) {
          ws.close(4001, "unauthorized");
          return;
        }
        sockets.set(ws, s);
        ws.send(JSON.stringify({ type: "auth_ok" }));
      });
      ws.on("close", () => sockets.delete(ws));
    });
  });

  // The other devices of the same account hear of it; the pushing device does not.
  function notify(from) {
    for (const [ws, s] of sockets) {
      if (s.key === from.key && s.device !== from.device) ws.send(JSON.stringify({ type: "remote_change" }));
    }
  }

  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  const close = async () => {
    clearTimeout(timer);
    for (const ws of wss.clients) ws.terminate();
    wss.close();
    server.closeAllConnections?.();
    await new Promise((r) => server.close(() => r()));
  };
  const timer = setTimeout(close, lifetimeMs);
  timer.unref();
  return {
    url: `http://127.0.0.1:${port}`,
    wsUrl: `ws://127.0.0.1:${port}`,
    port,
    log,
    // What the account of a sync key holds now, deletion records included: kind -> id -> record.
    recordsOf: (key) => {
      const records = account(key);
      return Object.fromEntries(KINDS.map((k) => [k, new Map([...records[k]].map(([id, v]) => [id, v.record]))]));
    },
    // Drops every open change-notice socket, as a network hiccup would.
    dropSockets: () => {
      for (const ws of wss.clients) ws.terminate();
    },
    // A device whose network goes away and comes back: meanwhile nothing of it arrives.
    setReachable: (device, reachable) => {
      if (reachable) {
        unreachable.delete(device);
        return;
      }
      unreachable.add(device);
      for (const [ws, s] of sockets) if (s.device === device) ws.terminate();
    },
    // Forgets every token, as when they expire.
    expireTokens: () => sessions.clear(),
    // A restart: every token forgotten and every socket dropped; the records stay.
    restart: () => {
      sessions.clear();
      for (const ws of wss.clients) ws.terminate();
    },
    // Whether a sync key still logs in.
    setKeys: (list) => {
      keys = list;
    },
    // `n` change notices at once to the sockets of one device.
    burst: (device, n) => {
      for (const [ws, s] of sockets)
        if (s.device === device) for (let i = 0; i < n; i++) ws.send('{"type":"remote_change"}');
    },
    socketCount: () => sockets.size,
    // Until called again with null, every pull is answered with `total` bytes
    // that carry `entry` first, its length declared or not; gives the list of
    // the bytes written to each pull before its client went.
    oversizePulls: (options) => {
      const written = [];
      oversize = options && { ...options, done: (n) => written.push(n) };
      return written;
    },
    traffic: (device) => ({ ...(traffic.get(device) ?? { sent: 0, received: 0 }) }),
    resetTraffic: () => traffic.clear(),
    close,
  };
}

// `node tests/pages/sync-fake.mjs [key]` runs one for trying the card by hand (five minutes).
if (import.meta.url === `file://${process.argv[1]}`) {
  const fake = await startSyncFake({ keys: [process.argv[2] ?? "team-key"], lifetimeMs: 300000 });
  console.log(`sync fake at ${fake.url} (key ${process.argv[2] ?? "team-key"})`);
}
