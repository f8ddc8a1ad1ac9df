// Writes a rig whose board carries the rig's own factory store (calibration texts fitted from its
// geometry, projector type, working distances), for the board simulator to serve:
//   zelk_board_rig RIG.json OUT.json
// The trigger channel is written as an absolute path, so OUT.json may live anywhere.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/board/rig_factory_store.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelk_board_rig RIG.json OUT.json\n");
    return 2;
  }
  Zelk::Sim::Rig rig;
  std::string error;
  if (!Zelk::Sim::LoadRigFile(argv[1], &rig, &error)) {
    std::fprintf(stderr, "zelk_board_rig: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  nlohmann::json store;
  if (!Zelk::Sim::RigFactoryStore(rig, &store, &error)) {
    std::fprintf(stderr, "zelk_board_rig: %s\n", error.c_str());
    return 1;
  }
  nlohmann::json description = nlohmann::json::parse(std::ifstream(argv[1]), nullptr, false);
  nlohmann::json& board = description["board"];
  board["factory"] = store;
  if (!rig.board.trigger_channel.empty()) board["trigger_channel"] = rig.board.trigger_channel;
  std::ofstream out(argv[2]);
  out << description.dump(2) << "\n";
  if (!out) {
    std::fprintf(stderr, "zelk_board_rig: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
