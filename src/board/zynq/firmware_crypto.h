#pragma once

#include <cstddef>
#include <cstdint>

namespace Zelk {

constexpr std::size_t kMd5DigestSize = 16;
constexpr std::size_t kAesBlockSize = 16;
constexpr std::size_t kAes128KeySize = 16;

// MD5 of a byte range: false only when the digest could not be computed.
bool Md5Digest(const std::uint8_t* data, std::size_t size, std::uint8_t digest[kMd5DigestSize]);

// AES-128 in ECB mode: each 16-byte block on its own, no chaining, no fill bytes added or
// removed; size must be a multiple of 16. The key schedule lives only inside the call.
bool Aes128EcbDecrypt(const std::uint8_t key[kAes128KeySize], const std::uint8_t* in, std::size_t size,
                      std::uint8_t* out);
bool Aes128EcbEncrypt(const std::uint8_t key[kAes128KeySize], const std::uint8_t* in, std::size_t size,
                      std::uint8_t* out);

}  // namespace Zelk
