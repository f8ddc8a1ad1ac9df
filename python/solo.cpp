// The Solo class: a copy of a Solo handle with the library's members (model_members.h tells how they
// are called).
#include <zelk/solo.h>

#include <array>
#include <tuple>

#include "bindings.h"
#include "model_members.h"

namespace PyZelk {
namespace {

using Zelk::Solo;
using Options = Solo::CaptureOptions;

}  // namespace

void BindSolo(py::module_& m) {
  py::class_<Solo>(m, "Solo")
      .def(py::init<>(), Unlocked())
      .def_static(
          "Create", [](const Zelk::Device& device, Zelk::CameraID camid) { return Solo::Create(device, camid); },
          py::arg("device"), py::arg("camid") = Zelk::CameraID_Left, Unlocked())
      .def_static("Destroy", &DestroyModel<Solo>)
      .def("Open", InTurn(&Solo::Open), Unlocked())
      .def("IsOpen", InTurn(&Solo::IsOpen), Unlocked())
      .def("Close", InTurn(&Solo::Close), Unlocked())
      .def("IsValid", InTurn(&Solo::IsValid), Unlocked())
      .def("IsPhysicallyConnected", InTurn(&Solo::IsPhysicallyConnected), Unlocked())
      .def("Capture", InTurn(static_cast<bool (Solo::*)(const Options&)>(&Solo::Capture)), Unlocked())
      .def("Capture", InTurn(static_cast<bool (Solo::*)()>(&Solo::Capture)), Unlocked())
      .def("Capture2D", InTurn(static_cast<bool (Solo::*)(const Options&)>(&Solo::Capture2D)),
           py::arg("opts") = Options(), Unlocked())
      .def("SetBandwidth", InTurn(&Solo::SetBandwidth), Unlocked())
      .def("SetCustomTransformation", InTurn(&Solo::SetCustomTransformation), Unlocked())
      .def("GetCustomTransformation", FilledBy(&Solo::GetCustomTransformation), Unlocked())
      .def("GetImage", InTurn(&Solo::GetImage), Unlocked())
      .def("GetExposureTimeRange", RangeOf(&Solo::GetExposureTimeRange), Unlocked())
      .def("GetGainRange", RangeOf(&Solo::GetGainRange), Unlocked())
      .def("GetGammaRange", RangeOf(&Solo::GetGammaRange), Unlocked())
      .def("GetCameraTemperature", &CameraTemperatureOf<Solo, Zelk::CameraTempSelector>, Unlocked())
      .def("GetDepthMap", InTurn(&Solo::GetDepthMap), Unlocked())
      .def("GetPointMap", InTurn(&Solo::GetPointMap), Unlocked())
      .def("GetConfidenceMap", InTurn(&Solo::GetConfidenceMap), Unlocked())
      .def("SetBalanceRatio", InTurn(&Solo::SetBalanceRatio), Unlocked())
      .def(
          "GetBalanceRatio",
          [](Solo solo, Zelk::BalanceSelector selector) {
            const auto turn = TurnOf(solo);
            float ratio = 0.0f;
            const bool ok = solo.GetBalanceRatio(selector, &ratio);
            return std::make_tuple(ok, ratio);
          },
          Unlocked())
      .def(
          "GetBalanceRange",
          [](Solo solo, Zelk::BalanceSelector selector) {
            const auto turn = TurnOf(solo);
            float low = 0.0f;
            float high = 0.0f;
            const bool ok = solo.GetBalanceRange(selector, &low, &high);
            return std::make_tuple(ok, low, high);
          },
          Unlocked())
      .def(
          "GetExtrinsicMatrix",
          [](Solo solo) {
            const auto turn = TurnOf(solo);
            std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            const bool ok = solo.GetExtrinsicMatrix(matrix.data());
            return std::make_tuple(ok, matrix);
          },
          Unlocked())
      .def("GetIntrinsicParameters", &IntrinsicsOf<Solo>, Unlocked())
      .def("SaveCaptureOptionParameters", InTurn(&Solo::SaveCaptureOptionParameters), Unlocked())
      .def("LoadCaptureOptionParameters", FilledBy(&Solo::LoadCaptureOptionParameters), Unlocked())
      .def("CheckRoi", InTurn(&Solo::CheckRoi), Unlocked())
      .def("AutoAdjustRoi", InTurn(&Solo::AutoAdjustRoi), Unlocked())
      .def("GetRoiRange", FilledBy(&Solo::GetRoiRange), Unlocked());
}

}  // namespace PyZelk
