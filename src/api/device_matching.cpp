/*
 * Stateless rules by which a listing chooses ports, pairs discovery records with known devices and
 * decides which boards to register or leave out.
 */
#include "api/device_matching.h"

namespace Zelk {

std::int32_t PortMaskOf(int list_type) { return list_type >= 1 && list_type <= 3 ? list_type : 0; }

bool RecordMatches(const BrixInfo& known, const BrixInfo& record) {
  // A known dna text decides alone: an equal IP address cannot outweigh a different dna.
  if (!known.dna.empty()) return record.dna == known.dna;
  if (!record.dna.empty()) return false;
  if (!known.ip.empty() && record.ip == known.ip) return true;
  return !known.usb_name.empty() && record.usb_name == known.usb_name;
}

bool IsNewDeviceCandidate(const BrixInfo& record) {
  return !record.serial_num.empty() || record.status == 2 || record.status == 3 || record.status == 4;
}

bool IsUnlistedProduct(const BrixInfo& info) { return info.product_id.rfind("Skylorn", 0) == 0; }

}  // namespace Zelk
