#pragma once

// Marks the symbols that libZelk exports; everything else stays hidden.
#define ZELK_API __attribute__((visibility("default")))
