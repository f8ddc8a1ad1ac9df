// Solo captures on the simulated device, compared with the scene the rig's camera sees.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "simulated_solo.h"

namespace Zelk::Testing {
namespace {

// What the engine achieves on a noise-free scene at about 600 mm, with margin (its own tests bound a
// plane at 500 mm by 0.03 mm rms); pixels 2 px from an edge of a surface or a shadow are not compared.
constexpr double kRmsMm = 0.1;
constexpr double kP99Mm = 0.3;
constexpr int kEdgeMargin = 2;

using SoloCapture = SimulatedSolo;

TEST_F(SoloCapture, DefaultOptionsRecoverTheSceneInMetresInTheCameraFrame) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  const Solo::CaptureOptions options;
  ASSERT_TRUE(solo.Capture(options)) << GetLastError() << " " << GetLastErrorMessage();
  EXPECT_EQ(GetLastError(), 0);

  PointMap points = solo.GetPointMap();
  DepthMap depth = solo.GetDepthMap();
  ConfidenceMap confidence = solo.GetConfidenceMap();
  const Image image = solo.GetImage();
  ASSERT_TRUE(points.IsValid());
  EXPECT_EQ(points.GetSize().width, 128);
  EXPECT_EQ(points.GetSize().height, 96);
  EXPECT_EQ(depth.GetSize().width, 128);
  EXPECT_EQ(confidence.GetSize().height, 96);
  EXPECT_EQ(image.GetSize().width, 128);
  EXPECT_EQ(image.GetType(), ImageType::Mono8);

  const auto truth = Truth();
  const Sim::PointMapError e = Sim::CompareCameraPointMap(*truth, points.GetPointDataConstPtr(), kEdgeMargin);
  EXPECT_GT(e.compared, 5000);
  EXPECT_GT(e.coverage, 0.99);
  EXPECT_LT(e.rms, kRmsMm);
  EXPECT_LT(e.p99, kP99Mm);
  EXPECT_EQ(e.gross, 0);
  EXPECT_EQ(e.dark_with_point, 0);

  // NaN where nothing was decoded; the depth is each point's z.
  const double* xyz = points.GetPointDataConstPtr();
  const double* z = depth.GetDataPtr();
  for (int i = 0; i < 128 * 96; ++i) {
    if (std::isnan(xyz[3 * i + 2])) {
      EXPECT_TRUE(std::isnan(xyz[3 * i]) && std::isnan(z[i])) << i;
    } else {
      EXPECT_EQ(z[i], xyz[3 * i + 2]) << i;
      EXPECT_GT(xyz[3 * i + 2], 0.4);
      EXPECT_LT(xyz[3 * i + 2], 0.8);
    }
  }
  solo.Close();
  Solo::Destroy(solo);
}

}  // namespace
}  // namespace Zelk::Testing
