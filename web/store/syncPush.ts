// The store's way to the sync client. The frame connects the client once, as
// the program starts, so that no push depends on which view's code has loaded.
import { isLoggedIn } from "./syncBooks";
import type { SyncMeta } from "./types";

export interface PushResult {
  ok: boolean;
  [key: string]: unknown;
}

export type PushTransport = () => Promise<PushResult>;

let client: PushTransport | null = null;

// Gives the function that disconnects this client again.
export function connectSyncClient(push: PushTransport): () => void {
  client = push;
  return () => {
    if (client === push) client = null;
  };
}

// Never rejects: a push that fails answers { ok: false }. A push while logged
// in with no client connected is a fault of the program's wiring, and says so.
export async function pushFor(meta: SyncMeta): Promise<PushResult> {
  if (!isLoggedIn(meta)) return { ok: false };
  if (!client) {
    console.error("sync push refused: no sync client is connected");
    return { ok: false, notConnected: true };
  }
  try {
    return await client();
  } catch {
    return { ok: false };
  }
}
