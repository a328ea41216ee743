// A stand-in for the npm registry on 127.0.0.1, which is also the proxy of every
// other address, so that nothing a set-up test runs reaches the network. Every
// request is logged, one line each; the registry serves the files of a folder
// (or fails every request with 503 when given none) and the proxy refuses all.
// Usage: node registry.mjs <log> [folder]    prints its port, then serves until killed.
import { createServer } from "node:http";
import { appendFileSync, createReadStream, statSync } from "node:fs";
import { join, normalize } from "node:path";

const [log, folder] = process.argv.slice(2);
const note = (line) => appendFileSync(log, `${line}\n`);

function fileOf(path) {
  const file = normalize(join(folder, decodeURIComponent(path)));
  try {
    return file.startsWith(folder) && statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
}

const server = createServer((req, res) => {
  note(`${req.method} ${req.url}`);
  // A proxy's request names a whole address.
  const file = folder && req.url.startsWith("/") ? fileOf(new URL(req.url, "http://x").pathname) : null;
  if (file) {
    res.writeHead(200, { "content-type": "application/octet-stream" });
    createReadStream(file).pipe(res);
  } else {
    res.writeHead(req.url.startsWith("/") && folder ? 404 : 503);
    res.end();
  }
});
server.on("connect", (req, socket) => {
  note(`CONNECT ${req.url}`);
  socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
