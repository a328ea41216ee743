/*
 * Seals and opens whole byte strings with AES-256-GCM through OpenSSL's EVP interface. Encryption
 * draws a random nonce and puts nonce, ciphertext and tag into one buffer; decryption finds the
 * three parts by their lengths alone, so both directions depend on the same two length constants.
 * Decrypted text is handed out only after the tag has been verified and the bytes have passed the
 * UTF-8 check. The functions share no state but OpenSSL's error queue, which is emptied after a
 * failed OpenSSL call.
 */
#include "crypto_store/cipher.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "files/text.hpp"

namespace sw::crypto_store {

namespace {

constexpr std::size_t NONCE_LEN = 12;
constexpr std::size_t TAG_LEN = 16;

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

std::string openssl_error() {
  // Takes the oldest entry of the queue; the rest is cleared below, so that a later failure does
  // not report errors left over from this one.
  const unsigned long code = ERR_get_error();
  if (code == 0) return "unknown cipher failure";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

}  // namespace

fw::Result<std::string> decrypt(std::string_view file, const Key& key) {
  // Nonce and tag alone take 28 bytes, the sealed form of an empty text: 28 passes with a
  // cipher_len of 0, and anything shorter would make the subtraction below wrap around.
  if (file.size() < NONCE_LEN + TAG_LEN) return fw::Error{"Decrypt error: the file is too short"};
  const auto* nonce = reinterpret_cast<const unsigned char*>(file.data());
  const auto* cipher = nonce + NONCE_LEN;
  const std::size_t cipher_len = file.size() - NONCE_LEN - TAG_LEN;
  const auto* tag = cipher + cipher_len;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // The cipher is chosen without key or nonce at first, because the nonce length must be set
  // before the nonce itself is given in the second init call.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_LEN, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1) {
    ERR_clear_error();
    return fw::Error{"Cipher init error: the cipher could not be set up"};
  }
  // GCM does not pad, so the extra 16 bytes are only spare room of one block; the resize below
  // cuts them off.
  std::string plain(cipher_len + 16, '\0');
  int out = 0, fin = 0;
  // The update already writes plaintext that nothing has verified yet. Only the final call
  // compares the tag, so the tag must be set before it, and on a mismatch the buffer is wiped
  // instead of returned.
  if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &out, cipher,
                        static_cast<int>(cipher_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG_LEN, const_cast<unsigned char*>(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + out, &fin) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(plain.data(), plain.size());
    return fw::Error{"Decrypt error: the file does not open with this computer's key"};
  }
  plain.resize(static_cast<std::size_t>(out) + static_cast<std::size_t>(fin));
  if (!is_valid_utf8(plain)) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fw::Error{"Decrypt error: the settings are not UTF-8 text"};
  }
  return plain;
}

fw::Result<std::string> encrypt(std::string_view text, const Key& key) {
  // OpenSSL takes the length as an int, so the bound keeps the cast below exact; the 64 bytes of
  // margin also cover the 44 that the output buffer adds.
  if (text.size() > static_cast<std::size_t>(INT32_MAX) - 64) return fw::Error{"Encrypt error: the text is too long"};
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  unsigned char nonce[NONCE_LEN];
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_LEN, nullptr) != 1) {
    return fw::Error{"Cipher init error: " + openssl_error()};
  }
  // The nonce must be new for each call: the same key serves many saves, and GCM loses both
  // secrecy and authenticity when a nonce repeats under one key.
  if (RAND_bytes(nonce, NONCE_LEN) != 1 || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1) {
    return fw::Error{"Cipher init error: " + openssl_error()};
  }
  std::string out(NONCE_LEN + text.size() + 16 + TAG_LEN, '\0');
  std::memcpy(out.data(), nonce, NONCE_LEN);
  auto* dst = reinterpret_cast<unsigned char*>(out.data()) + NONCE_LEN;
  int n = 0, fin = 0;
  if (EVP_EncryptUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), dst + n, &fin) != 1) {
    return fw::Error{"Encrypt error: " + openssl_error()};
  }
  const std::size_t cipher_len = static_cast<std::size_t>(n) + static_cast<std::size_t>(fin);
  // The tag exists only after the final call and goes directly behind the ciphertext. A 5-byte
  // text uses 12 + 5 + 16 = 33 of the 49 bytes reserved, and the resize drops the other 16.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG_LEN, dst + cipher_len) != 1) {
    return fw::Error{"Encrypt error: " + openssl_error()};
  }
  out.resize(NONCE_LEN + cipher_len + TAG_LEN);
  return out;
}

}  // namespace sw::crypto_store
