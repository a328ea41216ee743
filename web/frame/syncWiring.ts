// The store pushes what changed through the sync client. The frame connects
// the two once, as the program starts, whichever view's code has loaded by then.
import { connectSyncClient } from "../store/syncPush";
import { sendChanges } from "../views/sync/syncClient";

// Gives the function that disconnects them again.
export function connectSync(): () => void {
  return connectSyncClient(sendChanges);
}
