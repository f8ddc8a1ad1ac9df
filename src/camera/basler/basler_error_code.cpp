/*
 * Turns a pylon exception into a program code by looking for known phrases in its description,
 * since the text is all that is examined.
 */
#include "camera/basler/basler_error_code.h"

#include <string>

#include "foundation/log.h"

namespace Zelk::Basler {
namespace {

struct Phrase {
  const char* text;
  int code;
};

// Searched in this order: the first phrase found anywhere in the description decides.
constexpr Phrase kPhrases[] = {
    {"The device cannot be operated on an USB 2.0 port", 206},
    {"No device is available or no device contains the provided device info properties", 214},
    {"Device is exclusively opened by another client", 205},
    {"device is controlled by another application", 205},
    {"must be smaller than or equal", 400},
};

}  // namespace

int ErrorCode(const GenICam::GenericException& exception) {
  const std::string description = exception.GetDescription();
  ZELK_LOG_INFO("Error description[{0}]", description);
  for (const Phrase& phrase : kPhrases) {
    // A substring is enough: "Value 900 must be smaller than or equal 800" gives 400 whatever the
    // numbers. Matching is case-sensitive.
    if (description.find(phrase.text) != std::string::npos) return phrase.code;
  }
  ZELK_LOG_INFO("General Error!");
  return 500;
}

}  // namespace Zelk::Basler
