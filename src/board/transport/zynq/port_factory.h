#pragma once

#include <vector>

#include "board/transport/zynq/port.h"

namespace Zelk {

// A closed port of the PortInfo's kind (1 USB, 2 network); null for any other.
ZYNQPort::Port* PortCreate(const ZYNQPort::PortInfo& info);

// Closes an open port, then destroys it; null is ignored.
void PortDestroy(ZYNQPort::Port* port);

// Lists USB boards (option bit 1) and then network boards (bit 2) into the emptied vector.
int ListPort(std::vector<ZYNQPort::PortInfo>& ports, int option);

}  // namespace Zelk
