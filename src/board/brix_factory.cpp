#include "board/brix_factory.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "board/pelto/device_system.h"
#include "board/pelto/pelto_brix.h"
#include "board/zynq/listing.h"
#include "board/zynq/zynq_brix.h"
#include "foundation/log.h"

namespace Zelk {

std::int32_t ListBrixInfos(BrixInfo* infos, std::int32_t max, std::int32_t port_type_mask) {
  if (infos == nullptr || max <= 0) return 0;
  // The older listing fills one record per table slot; its array holds the whole table
  // whatever max the caller asked for.
  const auto older_capacity =
      static_cast<std::int32_t>(std::max<std::uint32_t>(static_cast<std::uint32_t>(max), BRIX::BRIX_DEVICE_MAX_NUM));
  std::vector<BrixInfo> current(static_cast<size_t>(max));
  std::vector<BrixInfo> older(static_cast<size_t>(older_capacity));
  std::int32_t counts[2] = {0, 0};
#pragma omp parallel for schedule(static)
  for (int generation = 0; generation < 2; ++generation) {
    // Nothing may leave a parallel region by exception (the process would end): a listing that
    // fails on what a board sent, or on memory, lists nothing.
    try {
      if (generation == 0) {
        counts[0] = ListZynqBrixInfos(current.data(), max);
      } else {
        counts[1] = ListPeltoBrixInfos(older.data(), older_capacity);
      }
    } catch (const std::exception& error) {
      ZELK_LOG_ERROR("board listing failed: {}", error.what());
      counts[generation] = 0;
    }
  }
  // 416 and 417 from the current listing are no counts.
  if (counts[0] > max) counts[0] = 0;
  std::int32_t copied = 0;
  const std::vector<BrixInfo>* lists[2] = {&current, &older};
  for (int generation = 0; generation < 2; ++generation) {
    const std::int32_t count =
        std::min<std::int32_t>(counts[generation], static_cast<std::int32_t>(lists[generation]->size()));
    for (std::int32_t i = 0; i < count && copied < max; ++i) {
      const BrixInfo& info = (*lists[generation])[static_cast<size_t>(i)];
      if ((info.port_type & port_type_mask) != 0) infos[copied++] = info;
    }
  }
  return copied;
}

Brix* BrixCreate(const BrixInfo& info) {
  switch (info.hardware_version) {
    case 1: return PeltoBrixCreate(info);
    case 2:
    case 3: return ZynqBrixCreate(info);
    default: return nullptr;
  }
}

void BrixDestroy(Brix* brix) {
  if (brix == nullptr) return;
  switch (brix->m_brix_info.hardware_version) {
    case 1: delete static_cast<PeltoBrix*>(brix); break;
    case 2:
    case 3: ZynqBrixDestroy(static_cast<ZynqBrix*>(brix)); break;
    default: break;
  }
}

}  // namespace Zelk
