// A user document ("UDATA") as an older board keeps it: read as opening the device reads it, its
// high-level store taken by a board object and read in every type, one value stored, and the
// document written out again as closing the board writes it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/pelto/old_device.h"
#include "board/pelto/pelto_brix.h"
#include "board/transport/board_json.h"
#include "quiet_log.h"
#include "read_parameters.h"
#include "support/fake_brix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::json user;
  Zelk::Pelto::DecodeUserData(std::vector<std::uint8_t>(data, data + size), &user);
  Zelk::FakeBrix brix;
  Zelk::HighlevelFromUserData(&user, &brix.m_highlevel);
  ReadEveryParameter(brix);
  brix.SetParameter("solo_l_calc_normal", true);
  Zelk::HighlevelIntoUserData(brix.m_highlevel, &user);
  Zelk::CompactJson(user);
  return 0;
}
