/*
 * Checks which backend class the factory builds for a pair of manufacturer and port type. A table
 * drives the supported pairs through class, state, record and log line; other pairs must give a
 * null pointer and no log. The last test raises the level of the shared logger to show that the
 * success line is then dropped.
 */
#include "camera/camera_factory.h"

#include <gtest/gtest.h>

#include "camera/basler/basler_camera.h"
#include "camera/daheng/daheng_camera.h"
#include "camera/hikvision/hik_camera.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

struct FactoryRow {
  int manufacturer;
  int port_type;
  const char* log;
  bool (*built)(Camera2D*);
};

// Gives the table a plain function pointer per class. The cast also succeeds for a class derived
// from Backend, so it does not prove the exact type.
template <class Backend>
bool Is(Camera2D* camera) {
  return dynamic_cast<Backend*>(camera) != nullptr;
}

TEST(CameraFactory, EachSupportedPairBuildsItsClassClosedWithTheRecord) {
  const FactoryRow rows[] = {
      {1, 1, "CameraCreate:Success create Zelk_Basler_USB3 camera!", Is<BaslerCameraUSB>},
      {1, 2, "CameraCreate:Success create Zelk_Basler_GigE camera!", Is<BaslerCameraGigE>},
      {2, 1, "CameraCreate:Success create Zelk_Hik_USB3 camera!", Is<HikCameraUSB>},
      {2, 2, "CameraCreate:Success create Zelk_Hik_GigE camera!", Is<HikCameraGigE>},
      {3, 1, "CameraCreate:Success create daheng camera!", Is<DahengCamera>},
  };
  for (const FactoryRow& row : rows) {
    const CameraInfo info{4, row.manufacturer, row.port_type, "SN-" + std::to_string(row.manufacturer), "model"};
    LogCapture log;
    const std::shared_ptr<Camera2D> camera = CameraCreate(info);
    ASSERT_TRUE(camera) << row.log;
    EXPECT_TRUE(row.built(camera.get())) << row.log;
    EXPECT_FALSE(camera->IsOpen()) << row.log;
    EXPECT_FALSE(camera->IsValid()) << row.log;
    EXPECT_EQ(camera->GetCameraInfo(), info) << row.log;
    EXPECT_EQ(log.Records().size(), 1u) << row.log;
    EXPECT_TRUE(log.Mentions(row.log));
    // The factory keeps no reference of its own, so the camera is destroyed as soon as the caller
    // lets go.
    EXPECT_EQ(camera.use_count(), 1);
  }
}

TEST(CameraFactory, OtherPairsGiveNothingAndLogNothing) {
  const std::pair<int, int> pairs[] = {{3, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 3}, {4, 1}, {-1, 2}};
  for (const auto& pair : pairs) {
    LogCapture log;
    EXPECT_FALSE(CameraCreate(CameraInfo{2, pair.first, pair.second, "X", ""})) << pair.first << "/" << pair.second;
    EXPECT_TRUE(log.Records().empty());
  }
}

TEST(CameraFactory, LogsAtDebugLevel) {
  const auto logger = GetLogger();
  const auto level = logger->level();
  logger->set_level(spdlog::level::info);
  LogCapture log;
  EXPECT_TRUE(CameraCreate(CameraInfo{4, 2, 2, "K1", ""}));
  // The logger is shared, so the level is put back for later tests. The check above is an EXPECT,
  // which does not leave the test early and skip this line.
  logger->set_level(level);
  EXPECT_TRUE(log.Records().empty());
}

}  // namespace
}  // namespace Zelk
