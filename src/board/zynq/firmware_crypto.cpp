/*
 * Computes MD5 digests and runs AES-128-ECB through OpenSSL's EVP interface. Both AES functions
 * share one helper that differs only in direction, and no state survives a call.
 */
#include "board/zynq/firmware_crypto.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace Zelk {
namespace {

// Freeing the context also wipes the expanded key it holds.
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool Aes128Ecb(bool encrypt, const std::uint8_t* key, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  // EVP_CipherUpdate takes its length as an int, hence the INT_MAX limit. A size of 17 fails,
  // while 0 succeeds below without needing buffers.
  if (key == nullptr || size % kAesBlockSize != 0 || size > static_cast<std::size_t>(INT_MAX)) return false;
  if (size == 0) return true;
  if (in == nullptr || out == nullptr) return false;
  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!context) return false;
  if (EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1) return false;
  // With padding on, encrypting 32 bytes would write 48 and overrun out, and decrypting would
  // treat the last block's end as fill bytes.
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  int written = 0;
  if (EVP_CipherUpdate(context.get(), out, &written, in, static_cast<int>(size)) != 1) return false;
  int tail = 0;
  if (EVP_CipherFinal_ex(context.get(), out + written, &tail) != 1) return false;
  return static_cast<std::size_t>(written + tail) == size;
}

}  // namespace

bool Md5Digest(const std::uint8_t* data, std::size_t size, std::uint8_t digest[kMd5DigestSize]) {
  if (digest == nullptr || (data == nullptr && size > 0)) return false;
  static const std::uint8_t kNothing = 0;
  unsigned int length = 0;
  // For an empty range with a null pointer, kNothing supplies a valid address; with size 0 it is
  // not read.
  if (EVP_Digest(data != nullptr ? data : &kNothing, size, digest, &length, EVP_md5(), nullptr) != 1) return false;
  return length == kMd5DigestSize;
}

bool Aes128EcbDecrypt(const std::uint8_t key[kAes128KeySize], const std::uint8_t* in, std::size_t size,
                      std::uint8_t* out) {
  return Aes128Ecb(false, key, in, size, out);
}

bool Aes128EcbEncrypt(const std::uint8_t key[kAes128KeySize], const std::uint8_t* in, std::size_t size,
                      std::uint8_t* out) {
  return Aes128Ecb(true, key, in, size, out);
}

}  // namespace Zelk
