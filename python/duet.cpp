// The Duet class: a copy of a Duet handle with the library's members (model_members.h tells how they
// are called). Members of one camera take its CameraID first.
#include <zelk/duet.h>

#include <array>
#include <tuple>

#include "bindings.h"
#include "model_members.h"

namespace PyZelk {
namespace {

using Zelk::Duet;
using Options = Duet::CaptureOptions;

// The pose of one camera; zeros where the library wrote none.
std::tuple<bool, std::array<float, 16>> ExtrinsicsOf(Duet duet, Zelk::CameraID camera) {
  const auto turn = TurnOf(duet);
  std::array<float, 16> matrix{};
  const bool ok = duet.GetExtrinsicMatrix(camera, matrix.data());
  return {ok, matrix};
}

}  // namespace

void BindDuet(py::module_& m) {
  py::class_<Duet>(m, "Duet")
      .def(py::init<>(), Unlocked())
      .def_static(
          "Create", [](const Zelk::Device& device) { return Duet::Create(device); }, py::arg("device"), Unlocked())
      .def_static("Destroy", &DestroyModel<Duet>)
      .def("Open", InTurn(&Duet::Open), Unlocked())
      .def("IsOpen", InTurn(&Duet::IsOpen), Unlocked())
      .def("Close", InTurn(&Duet::Close), Unlocked())
      .def("IsValid", InTurn(&Duet::IsValid), Unlocked())
      .def("IsPhysicallyConnected", InTurn(&Duet::IsPhysicallyConnected), Unlocked())
      .def("Capture", InTurn(static_cast<bool (Duet::*)(const Options&)>(&Duet::Capture)), Unlocked())
      .def("Capture", InTurn(static_cast<bool (Duet::*)()>(&Duet::Capture)), Unlocked())
      .def("Capture2D", InTurn(static_cast<bool (Duet::*)(Zelk::CameraID, const Options&)>(&Duet::Capture2D)),
           py::arg("cid"), py::arg("opts") = Options(), Unlocked())
      .def("SetBandwidth", InTurn(&Duet::SetBandwidth), Unlocked())
      .def("SetCustomTransformation", InTurn(&Duet::SetCustomTransformation), Unlocked())
      .def("GetCustomTransformation", FilledBy(&Duet::GetCustomTransformation), Unlocked())
      .def("GetImage", InTurn(&Duet::GetImage), Unlocked())
      .def("GetPointMap", InTurn(&Duet::GetPointMap), Unlocked())
      .def("GetConfidenceMap", InTurn(&Duet::GetConfidenceMap), Unlocked())
      .def("GetDepthMap", InTurn(&Duet::GetDepthMap), Unlocked())
      .def("GetExtrinsicMatrix", &ExtrinsicsOf, Unlocked())
      .def("GetIntrinsicParameters", &IntrinsicsOf<Duet, Zelk::CameraID>, Unlocked())
      .def("GetExposureTimeRange", RangeOf(&Duet::GetExposureTimeRange), Unlocked())
      .def("GetGainRange", RangeOf(&Duet::GetGainRange), Unlocked())
      .def("GetGammaRange", RangeOf(&Duet::GetGammaRange), Unlocked())
      .def("GetCameraTemperature", &CameraTemperatureOf<Duet, Zelk::CameraID, Zelk::CameraTempSelector>, Unlocked())
      .def("SaveCaptureOptionParameters", InTurn(&Duet::SaveCaptureOptionParameters), Unlocked())
      .def("LoadCaptureOptionParameters", FilledBy(&Duet::LoadCaptureOptionParameters), Unlocked());
}

}  // namespace PyZelk
