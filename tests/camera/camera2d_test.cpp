/*
 * Checks what the camera interface answers by itself when a backend does not override an
 * operation. Tables pair an operation's name with a call, and one helper runs a table against a
 * camera and expects 501 from each entry. The test double goes through both tables, closed and
 * open, while the classes built by the factory go through the second only, because they carry out
 * white balance themselves. A last test covers the camera's copy of its record.
 */
#include "camera/camera2d.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "camera/camera_factory.h"
#include "support/camera2d_double.h"

namespace Zelk {
namespace {

static_assert(std::is_abstract<Camera2D>::value, "every backend defines the pure operations");
static_assert(std::has_virtual_destructor<Camera2D>::value, "cameras are destroyed through the interface");

// The operations the interface itself answers, and what it answers.
struct DefaultAnswer {
  const char* operation;
  // Wraps the call with fixed arguments, so operations with different signatures fit in one table.
  // An entry may also check its outputs and fold the result into the code it returns.
  std::function<int(Camera2D&)> call;
};

// The white-balance switches: every backend carries them out.
const std::vector<DefaultAnswer>& WhiteBalanceSwitches() {
  static const std::vector<DefaultAnswer> answers = {
      {"OpenAutoWhiteBalance",
       [](Camera2D& c) {
         return c.OpenAutoWhiteBalance(CameraRoi{0, 0, 64, 64, false}, true);
       }},
      {"CloseAutoWhiteBalance", [](Camera2D& c) { return c.CloseAutoWhiteBalance(); }},
  };
  return answers;
}

// The operations that a backend leaves to the interface unless it offers them itself.
const std::vector<DefaultAnswer>& NotOffered() {
  static const std::vector<DefaultAnswer> answers = {
      {"SetMaxFusion", [](Camera2D& c) { return c.SetMaxFusion(true); }},
      {"SetImageCompressionMode", [](Camera2D& c) { return c.SetImageCompressionMode(true); }},
      {"SetFrameRateControl", [](Camera2D& c) { return c.SetFrameRateControl(true, 12.5f); }},
      {"SetMaxROI", [](Camera2D& c) { return c.SetMaxROI(640, 480, 0, 0); }},
      {"GetMaxROI",
       [](Camera2D& c) {
         // The 7s are markers: if the call changes one of them, the entry returns -1, which can
         // never match the expected 501.
         int w = 7, h = 7, x = 7, y = 7;
         const int code = c.GetMaxROI(&w, &h, &x, &y);
         return w == 7 && h == 7 && x == 7 && y == 7 ? code : -1;  // outputs untouched
       }},
      {"SetDynamicROIMode", [](Camera2D& c) { return c.SetDynamicROIMode(1); }},
      {"SetDynamicROI",
       [](Camera2D& c) {
         std::vector<short> lines(8, 2);
         int x = 0, width = 64, height = 8;
         return c.SetDynamicROI(lines, x, width, height);
       }},
      {"GetDynamicROI",
       [](Camera2D& c) {
         std::vector<short> lines;
         int x = 7, width = 7, height = 7;
         const int code = c.GetDynamicROI(&lines, &x, &width, &height);
         return lines.empty() && x == 7 && width == 7 && height == 7 ? code : -1;
       }},
  };
  return answers;
}

void ExpectNotOffered(Camera2D& camera, const std::vector<DefaultAnswer>& answers) {
  for (const DefaultAnswer& answer : answers) {
    EXPECT_EQ(answer.call(camera), 501) << answer.operation;
  }
}

void ExpectInterfaceDefaults(Camera2D& camera) {
  ExpectNotOffered(camera, WhiteBalanceSwitches());
  ExpectNotOffered(camera, NotOffered());
  EXPECT_EQ(camera.GetSensorRoiRange(), (ROIRange{1, 1, 1, 1, 0, 0, 0, 0}));
}

// Running the same checks before and after Open shows that these answers do not depend on the
// camera's state: a closed camera gives 501 too, not a not-open code.
TEST(Camera2D, InterfaceDefaultsOnClosedAndOpenCamera) {
  Testing::Camera2DDouble camera;
  ExpectInterfaceDefaults(camera);
  ASSERT_EQ(camera.Open(), 0);
  ExpectInterfaceDefaults(camera);
}

// The cameras are never opened. The white-balance table is left out because a backend with its own
// version answers differently, as the Basler classes do with 203 while closed.
TEST(Camera2D, FactoryClassesWithoutTheirSdkKeepTheInterfaceDefaults) {
  for (const auto& pair : {std::make_pair(1, 1), std::make_pair(1, 2), std::make_pair(3, 1)}) {
    CameraInfo info;
    info.manufacturer = pair.first;
    info.port_type = pair.second;
    const std::shared_ptr<Camera2D> camera = CameraCreate(info);
    ASSERT_TRUE(camera) << pair.first << "/" << pair.second;
    ExpectNotOffered(*camera, NotOffered());
    EXPECT_EQ(camera->GetSensorRoiRange(), (ROIRange{1, 1, 1, 1, 0, 0, 0, 0}));
  }
}

TEST(Camera2D, KeepsItsOwnCopyOfTheRecord) {
  CameraInfo info{4, 2, 2, "K1234", "MV-CA050"};
  Testing::Camera2DDouble camera(info);
  // Changing the caller's record after construction must not reach the camera, which still reports
  // K1234.
  info.serial_number = "changed";
  EXPECT_EQ(camera.GetCameraInfo(), (CameraInfo{4, 2, 2, "K1234", "MV-CA050"}));
}

}  // namespace
}  // namespace Zelk
