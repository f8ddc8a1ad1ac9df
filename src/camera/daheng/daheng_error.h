#pragma once

#include <GxIAPI.h>

namespace Zelk {

// The program code of the Daheng library's last error on this thread, with the library's text logged:
// not implemented 401, out of range 400, wrong type or invalid parameter 416, invalid access 217,
// invalid call 218, invalid handle 214, anything else 500; 0 when the last call succeeded.
int ParseDahengError();

}  // namespace Zelk

namespace Zelk {

// A library call's code: 0, or ParseDahengError's code for the failure it left.
inline int DahengResult(GX_STATUS status) { return status == GX_STATUS_SUCCESS ? 0 : ParseDahengError(); }

}  // namespace Zelk
