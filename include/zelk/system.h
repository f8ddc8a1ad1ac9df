#pragma once

#include <zelk/export.h>

namespace Zelk {

// Names the logger (and so its log file); takes effect at the next log record. Null is ignored.
ZELK_API void SystemSetLoggerName(const char* name);

// The calling thread's last error code, 0 after a successful call.
ZELK_API int GetLastError();

// The last error message stored by any thread. The text stays readable until this thread
// asks again, whatever other threads store meanwhile.
ZELK_API const char* GetLastErrorMessage();

// "v<version>_<build id>".
ZELK_API const char* GetVersion();

struct ZELK_API SystemListDeviceType {
  enum Enum { None = 0, USB = 1, GigE = 2, All = 3 };
  static const char* ToString(Enum value);
};

}  // namespace Zelk
