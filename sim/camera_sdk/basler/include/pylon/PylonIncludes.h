#pragma once

// The pylon runtime, GenICam's nodes and exceptions, devices and the transport-layer factory.

#include "pylon/device_info.h"
#include "pylon/genapi_nodes.h"
#include "pylon/genicam_base.h"
#include "pylon/parameters.h"
#include "pylon/tl_factory.h"
