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
  // Stays alive until the function returns, so the library call below runs entirely within it.
  // This method fills an array and returns it with the result, so it makes its ModelCall itself
  // instead of being wrapped by InTurn.
  const ModelCall call(duet);
  // The braces zero all 16 floats, so a failed call that writes nothing still returns defined
  // numbers.
  std::array<float, 16> matrix{};
  // Python receives the pair (ok, list of 16 floats); callers have to check ok, because the list
  // has the same length either way.
  const bool ok = duet.GetExtrinsicMatrix(camera, matrix.data());
  return {ok, matrix};
}

}  // namespace

// BindDuetOptions and BindROI must have run before. The defaults for opts and roi become Python
// objects while the methods are being defined, and an unregistered type makes the import fail.
// Plain parameter types such as CameraID are looked up only when a method is called.
void BindDuet(py::module_& m) {
  // Capture is registered twice, and the casts pick the C++ overload meant each time. pybind11
  // tries them in this order: Capture(opts) matches the first, while Capture() lacks an argument
  // for it and falls through to the second. Capture2D needs no second registration because its
  // opts has a default. Create is a static call that has no Duet yet, so it only releases the
  // interpreter lock.
  py::class_<Duet>(m, "Duet")
      .def(py::init<>(), Unlocked())
      .def_static(
          "Create", [](const Zelk::Device& device) { return Duet::Create(device); }, py::arg("device"), Unlocked())
      .def_static("Destroy", &DestroyModel<Duet>)
      .def("Open", InTurn(&Duet::Open))
      .def("IsOpen", InTurn(&Duet::IsOpen))
      .def("Close", InTurn(&Duet::Close))
      .def("IsValid", InTurn(&Duet::IsValid))
      .def("IsPhysicallyConnected", InTurn(&Duet::IsPhysicallyConnected))
      .def("Capture", InTurn(static_cast<bool (Duet::*)(const Options&)>(&Duet::Capture)))
      .def("Capture", InTurn(static_cast<bool (Duet::*)()>(&Duet::Capture)))
      .def("Capture2D", InTurn(static_cast<bool (Duet::*)(Zelk::CameraID, const Options&)>(&Duet::Capture2D)),
           py::arg("cid"), py::arg("opts") = Options())
      .def("SetBandwidth", InTurn(&Duet::SetBandwidth))
      .def("SetCustomTransformation", InTurn(&Duet::SetCustomTransformation))
      .def("GetCustomTransformation", FilledBy(&Duet::GetCustomTransformation))
      .def("GetImage", InTurn(&Duet::GetImage))
      .def("GetPointMap", InTurn(&Duet::GetPointMap))
      .def("GetConfidenceMap", InTurn(&Duet::GetConfidenceMap))
      .def("GetDepthMap", InTurn(&Duet::GetDepthMap))
      .def("AutoWhiteBalance", InTurn(&Duet::AutoWhiteBalance))
      .def("GetExtrinsicMatrix", &ExtrinsicsOf)
      .def("GetIntrinsicParameters", &IntrinsicsOf<Duet, Zelk::CameraID>)
      .def("GetExposureTimeRange", RangeOf(&Duet::GetExposureTimeRange))
      .def("GetGainRange", RangeOf(&Duet::GetGainRange))
      .def("GetGammaRange", RangeOf(&Duet::GetGammaRange))
      .def("GetCameraTemperature", &CameraTemperatureOf<Duet, Zelk::CameraID, Zelk::CameraTempSelector>)
      .def("SaveCaptureOptionParameters", InTurn(&Duet::SaveCaptureOptionParameters))
      .def("LoadCaptureOptionParameters", FilledBy(&Duet::LoadCaptureOptionParameters))
      .def("GetAutoCaptureSetting", AutoSettingOf(&Duet::GetAutoCaptureSetting), py::arg("opts") = Options(),
           py::arg("roi") = Zelk::ROI{0, 0, 0, 0})
      .def("GetAutoHdrCaptureSetting", AutoSettingOf(&Duet::GetAutoHdrCaptureSetting), py::arg("opts") = Options(),
           py::arg("roi") = Zelk::ROI{0, 0, 0, 0})
      .def("GetAutoNoiseRemovalSetting", AutoSettingOf(&Duet::GetAutoNoiseRemovalSetting))
      .def("LoadSettingFromFile", InTurn(&Duet::LoadSettingFromFile))
      .def("SaveSettingToFile", InTurn(&Duet::SaveSettingToFile));
}

}  // namespace PyZelk
