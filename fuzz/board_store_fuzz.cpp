// A current board's key-value store as its Dump reply carries it: as the factory store it fills a
// listing's record and every value is read as the single-key reads take it; as the high-level
// store a board object reads it in every type and writes it back whole.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "board/transport/board_json.h"
#include "board/zynq/kvsystem.h"
#include "board/zynq/listing.h"
#include "quiet_log.h"
#include "read_parameters.h"
#include "support/fake_brix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::json store = Zelk::ParseBoardJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (store.is_discarded()) return 0;
  Zelk::BrixInfo info;
  Zelk::FillFromFactoryStore(store, 2, &info);
  Zelk::FinishRecord(&info);
  if (store.is_object()) {
    for (const auto& item : store.items()) {
      std::int32_t number = 0;
      std::vector<std::int32_t> numbers;
      std::vector<float> table;
      Zelk::KvValueOf(item.value(), &number);
      Zelk::KvValueOf(item.value(), &numbers);
      Zelk::KvValueOf(item.value(), &table);
    }
  }
  Zelk::FakeBrix brix;
  brix.m_highlevel = std::move(store);
  ReadEveryParameter(brix);
  brix.SetParameter("duet_calc_normal", 3);
  Zelk::CompactJson(brix.m_highlevel);
  return 0;
}
