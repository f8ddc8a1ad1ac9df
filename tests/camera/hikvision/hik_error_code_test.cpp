/*
 * Checks how ErrorCode turns Hikvision library statuses into program codes: success stays 0, known
 * statuses get their own code, and one without an entry answers 500.
 */
#include "camera/hikvision/hik_error_code.h"

#include <gtest/gtest.h>

namespace Zelk::Hik {
namespace {

TEST(HikErrorCode, KnownStatusesMapToTheirCodesAndAnyOtherToGeneralError) {
  const struct {
    unsigned int status;
    int code;
  } cases[] = {
      {0, 0},
      {0x80000001u, 401},
      {0x80000100u, 500},
      {0x80000102u, 400},
      {0x80000200u, 401},
      {0x80000203u, 205},
      {0x80000206u, 409},
      {0x80000007u, 500},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorCode(static_cast<int>(c.status)), c.code) << std::hex << c.status;
}

}  // namespace
}  // namespace Zelk::Hik
