/*
 * Reads minisign public keys and signatures and checks a file on disk against them with libsodium.
 * Both parsers split their text with lines_of, decode single lines with base64_decode and copy
 * fixed byte ranges into PublicKey or Signature. verify_file takes the two results and stops at
 * the first check that fails: key id, then file contents, then trusted comment.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace sw::fw::minisign {

namespace {

// The static runs sodium_init once, even when several threads come here first. It gives 1 when the
// library was already set up, so only a negative result is a failure.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The views point into text, which must outlive them. Blank lines are dropped and a carriage
// return at the line end is cut, but other spaces stay, because the trusted comment is verified
// byte for byte.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!trim(line).empty()) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The bytes 01 02 03 04 05 06 07 08 come out as 0807060504030201.
std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the id as a little-endian number
  std::string out;
  char buf[3];
  for (int i = 7; i >= 0; --i) {
    std::snprintf(buf, sizeof buf, "%02X", id[static_cast<std::size_t>(i)]);
    out += buf;
  }
  return out;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  text = trim(text);
  // Four characters give at most three bytes, and the extra three cover an incomplete last group:
  // 56 characters reserve 45 bytes and decode to 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // No characters are set to be skipped, so decoding stops at the first foreign one. Comparing end
  // with the end of the text makes a line break in the middle a failure instead of a shortened
  // result.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view base64_file) {
  const auto file = base64_decode(base64_file);
  if (!file) return Error{"the updater's public key is not base64"};
  for (const auto line : lines_of(*file)) {
    if (line.starts_with("untrusted comment:")) continue;
    const auto raw = base64_decode(line);
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The first line
    // that is not an untrusted comment decides; when it is no key, later lines are not tried.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) break;
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
  }
  return Error{"the updater's public key is not a minisign public key"};
}

Result<Signature> parse_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  constexpr std::string_view trusted = "trusted comment: ";
  // Exactly four lines that are not blank, in this order: untrusted comment, signature, trusted
  // comment, global signature.
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(trusted))
    return Error{"the signature is not a minisign signature"};
  const auto sig = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the global
  // signature is 64 bytes with nothing before it.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return Error{"the signature is not a minisign signature"};
  Signature out;
  if (sig->compare(0, 2, "ED") == 0) {
    out.prehashed = true;
  } else if (sig->compare(0, 2, "Ed") == 0) {
    out.prehashed = false;
  } else {
    return Error{"the signature uses an unknown algorithm"};
  }
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  out.trusted_comment = std::string(lines[2].substr(trusted.size()));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

Status verify_file(const PublicKey& key, const Signature& sig, const std::string& path) {
  if (!sodium_ready()) return Error{"the signature library cannot start"};
  if (key.key_id != sig.key_id)
    return Error{"the signature was made with another key (key id " + hex_id(sig.key_id) + ", expected " +
                 hex_id(key.key_id) + ")"};
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return Error{"cannot read the downloaded file"};
  std::vector<unsigned char> buf(1 << 16);
  bool file_ok = false;
  if (sig.prehashed) {
    crypto_generichash_state state;
    // The output length is part of the BLAKE2b state, so init and final must be given the same
    // one, here 64 bytes.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) crypto_generichash_update(&state, buf.data(), n);
    // fread gives 0 at the end of the file and on an error alike; without this check a broken read
    // would be reported as a signature mismatch.
    if (std::ferror(f.get())) return Error{"cannot read the downloaded file"};
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    file_ok = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data()) == 0;
  } else {
    // A legacy signature covers the raw bytes and the check takes them in one buffer, so the whole
    // file is held in memory here.
    std::vector<unsigned char> all;
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0)
      all.insert(all.end(), buf.begin(), buf.begin() + static_cast<long>(n));
    if (std::ferror(f.get())) return Error{"cannot read the downloaded file"};
    file_ok = crypto_sign_verify_detached(sig.signature.data(), all.data(), all.size(), key.key.data()) == 0;
  }
  if (!file_ok) return Error{"the signature does not match the downloaded file"};
  // The global signature covers the 64 signature bytes followed by the comment text without its
  // prefix. That ties the comment to this signature: one copied from another signature fails here.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return Error{"the signature's trusted comment has been altered"};
  return {};
}

}  // namespace sw::fw::minisign
