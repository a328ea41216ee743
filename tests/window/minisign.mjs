// Minisign keys and signatures made in the test, for a loopback update server.
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";

// A minisign key pair: the public key file's base64 and a signer of signature files.
export function minisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = publicKey.export({ format: "der", type: "spki" }).subarray(-32);
  let id;
  do id = randomBytes(8);
  while (id[7] < 0x10);
  const hexId = Buffer.from(id).reverse().toString("hex").toUpperCase();
  const keyLine = Buffer.concat([Buffer.from("Ed"), id, raw]).toString("base64");
  const pubkey = Buffer.from(`untrusted comment: minisign public key ${hexId}\n${keyLine}\n`).toString("base64");
  const signFile = (data, comment = "timestamp:1765843200\tfile:scribwell") => {
    const digest = createHash("blake2b512").update(data).digest();
    const sig = sign(null, digest, privateKey);
    const global = sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey);
    const line = Buffer.concat([Buffer.from("ED"), id, sig]).toString("base64");
    return `untrusted comment: signature from minisign secret key\n${line}\ntrusted comment: ${comment}\n${global.toString("base64")}\n`;
  };
  return { pubkey, signFile };
}
