/*
 * Checks the MD5 and AES-128 ECB functions against published test vectors, and the AES functions'
 * answers to unusable input. The vectors are kept as hex text, which Hex turns into bytes for the
 * comparison. Each AES vector is run in both directions.
 */
#include "board/zynq/firmware_crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zelk {
namespace {

std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  // Takes two digits at a time, so "0cc1" gives 12 and 193. An odd last digit is dropped, and
  // empty text gives no bytes.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

TEST(Md5Digest, KnownAnswersOfRfc1321) {
  // The lengths matter: 62 characters leave too little room in a 64-byte block for MD5's padding
  // and length, and 80 characters fill more than one block. Both therefore take a second round.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    std::uint8_t digest[kMd5DigestSize];
    ASSERT_TRUE(Md5Digest(reinterpret_cast<const std::uint8_t*>(c.first.data()), c.first.size(), digest));
    EXPECT_EQ(std::vector<std::uint8_t>(digest, digest + 16), Hex(c.second)) << c.first;
  }
}

TEST(Aes128Ecb, KnownAnswersOfFips197) {
  struct Case {
    std::string key, plain, cipher;
  };
  const std::vector<Case> cases = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
  };
  for (const Case& c : cases) {
    const auto key = Hex(c.key);
    // Two equal blocks give two equal cipher blocks: every block stands on its own.
    auto plain = Hex(c.plain);
    plain.insert(plain.end(), plain.begin(), plain.end());
    auto cipher = Hex(c.cipher);
    cipher.insert(cipher.end(), cipher.begin(), cipher.end());
    std::vector<std::uint8_t> out(32);
    ASSERT_TRUE(Aes128EcbEncrypt(key.data(), plain.data(), plain.size(), out.data()));
    EXPECT_EQ(out, cipher);
    ASSERT_TRUE(Aes128EcbDecrypt(key.data(), cipher.data(), cipher.size(), out.data()));
    EXPECT_EQ(out, plain);
  }
}

TEST(Aes128Ecb, OnlyWholeBlocks) {
  const std::vector<std::uint8_t> key(16, 1);
  std::vector<std::uint8_t> data(17, 0);
  std::vector<std::uint8_t> out(17, 0);
  // One byte over and one byte under a block are both refused. Zero bytes count as whole blocks
  // and succeed with nothing to do, while a null key fails even with a valid length.
  EXPECT_FALSE(Aes128EcbDecrypt(key.data(), data.data(), 17, out.data()));
  EXPECT_FALSE(Aes128EcbDecrypt(key.data(), data.data(), 15, out.data()));
  EXPECT_TRUE(Aes128EcbDecrypt(key.data(), data.data(), 0, out.data()));
  EXPECT_FALSE(Aes128EcbDecrypt(nullptr, data.data(), 16, out.data()));
}

}  // namespace
}  // namespace Zelk
