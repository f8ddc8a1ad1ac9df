#pragma once

// The camera simulator's library exports its interface and keeps everything else to itself.
#define ZELK_SIM_API __attribute__((visibility("default")))
