#pragma once

namespace Zelk::Sim::Daheng {

// GXInitLib has succeeded once in this process; the library is never released.
bool Initialised();

}  // namespace Zelk::Sim::Daheng
