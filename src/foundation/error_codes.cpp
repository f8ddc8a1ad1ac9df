/*
 * Turns an error code into its fixed message by binary search in a constant table, with one
 * generic text for codes that have no entry. The table is read-only and the texts are string
 * literals, so lookups need no lock and callers never free the result.
 */
#include "foundation/error_codes.h"

#include <algorithm>
#include <iterator>

namespace Zelk {
namespace {

// One table row; the search compares code alone.
struct CodeText {
  int code;
  const char* text;
};

// Sorted by code.
constexpr CodeText kTable[] = {
    {0, "OK!"},
    {1, "BRIX error!"},
    {2, "BRIX crc error!"},
    {3, "BRIX data error!"},
    {4, "BRIX hardware error!"},
    {5, "BRIX not connected!"},
    {6, "BRIX not support!"},
    {7, "BRIX device init failed!"},
    {8, "BRIX timeout!"},
    {9, "BRIX overflow error!"},
    {10, "BRIX not standby!"},
    {100, "Solo invalid!"},
    {101, "Solo not open!"},
    {102, "Solo timeout!"},
    {103, "Solo system invalid!"},
    {104, "Solo cid invalid!"},
    {105, "Solo already open!"},
    {200, "Camera invalid!"},
    {201, "Camera is already open!"},
    {202, "Camera is already close!"},
    {203, "Camera not open!"},
    {204, "Camera is removed!"},
    {205, "Camera is occupied!"},
    {206, "Camera is connected in USB2.0 port!"},
    {207, "Camera grab image failed!"},
    {208, "Camera not get enough grabbing images!"},
    {209, "Camera lost packet, please set band width!"},
    {210, "List zero camera!"},
    {211, "Camera is not USB type!"},
    {212, "Camera is not GigE type!"},
    {213, "Camera is not ready for trigger!"},
    {214, "Camera not existent!"},
    {215, "Camera timeout!"},
    {250, "Projector invalid!"},
    {251, "Projector not open!"},
    {300, "Device not open!"},
    {301, "Device invalid!"},
    {350, "Duet invalid!"},
    {351, "Duet not open!"},
    {352, "Duet already open!"},
    {353, "less than two camera for duet!"},
    {354, "Duet system invalid!"},
    {355, "Duet cid invalid!"},
    {356, "Duet image index invalid!"},
    {357, "Duet two camera unequal pixel size!"},
    {400, "Set value out of valid range!"},
    {401, "Not support property!"},
    {402, "Not support enum!"},
    {403, "Not support camera type, we only support basler and hik camera!"},
    {404, "Malloc failed!"},
    {405, "Camera failed get packet size!"},
    {406, "Camera failed create transport layer!"},
    {407, "Camera failed create mv handle!"},
    {408, "Failed set GigE camera ip configuration!"},
    {410, "Not support port type, only support USB3.0 and GigE port!"},
    {411, "Failed broad cast!"},
    {412, "Camera enum failed!"},
    {413, "Zelk exception!"},
    {414, "Custom transformation invalid"},
    {415, "Image is invalid"},
    {416, "Invalid input!"},
    {417, "nullptr!"},
    {500, "General error!"},
};

}  // namespace

// Accepts any int, negative ones included, and never returns null.
const char* ErrorCodeText(int code) {
  // Finds the first entry whose code is not less than the wanted one. This relies on the ascending
  // order of kTable: a row added out of order could make existing codes unfindable.
  const auto it = std::lower_bound(std::begin(kTable), std::end(kTable), code,
                                   [](const CodeText& entry, int value) { return entry.code < value; });
  // The search may stop at a larger neighbour, so equality must be checked: 404 finds its own row,
  // while 409 stops at 410 and falls through. For 501 the search reaches the end, which must not
  // be dereferenced.
  if (it != std::end(kTable) && it->code == code) return it->text;
  return "Zelk error!";
}

}  // namespace Zelk
