/*
 * Feeds a table of exception descriptions to Basler::ErrorCode and checks the returned code and
 * the log lines for each.
 */
#include "camera/basler/basler_error_code.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace Zelk {
namespace {

// A text with two known phrases takes the code of the phrase listed first in the lookup table, not
// first in the text: case six starts with the 400 phrase and still gives 214.
TEST(BaslerErrorCode, ThePhraseFoundFirstInTheTableDecides) {
  const struct {
    const char* description;
    int code;
  } cases[] = {
      {"Failed to open: The device cannot be operated on an USB 2.0 port. Use USB 3.", 206},
      {"No device is available or no device contains the provided device info properties.", 214},
      {"Failed to open device: Device is exclusively opened by another client.", 205},
      {"The device is controlled by another application.", 205},
      {"Value = 7 must be smaller than or equal Max = 5.", 400},
      {"must be smaller than or equal No device is available or no device contains the provided device info "
       "properties",
       214},
      {"Value = 1 must be greater than or equal Min = 5.", 500},
      {"", 500},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(Basler::ErrorCode(GenICam::RuntimeException(c.description)), c.code) << c.description;
    EXPECT_TRUE(log.Mentions(std::string("ErrorCode:Error description[") + c.description + "]"));
    // 500 must come with the general-error line; the other codes must not log it.
    EXPECT_EQ(log.Mentions("ErrorCode:General Error!"), c.code == 500) << c.description;
  }
}

}  // namespace
}  // namespace Zelk
