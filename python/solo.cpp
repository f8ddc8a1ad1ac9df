// The Solo class: a copy of a Solo handle with the library's members. Each method copies the handle
// with the interpreter lock held and calls the library without it, in the handle's turn; results with
// out-parameters come back as tuples led by the library's bool.
#include <zelk/solo.h>

#include <array>
#include <tuple>

#include "bindings.h"
#include "model_turns.h"

namespace PyZelk {
namespace {

using Zelk::Solo;
using Options = Solo::CaptureOptions;
using Transform = Solo::CustomTransformOptions;

template <typename Result, typename... Args>
auto InTurn(Result (Solo::*member)(Args...)) {
  return [member](Solo solo, Args... args) -> Result {
    const auto turn = TurnOf(solo);
    return (solo.*member)(args...);
  };
}

template <typename Result, typename... Args>
auto InTurn(Result (Solo::*member)(Args...) const) {
  return [member](Solo solo, Args... args) -> Result {
    const auto turn = TurnOf(solo);
    return (solo.*member)(args...);
  };
}

// A range's two ends; 0 where the library wrote none.
template <typename Value>
std::tuple<bool, Value, Value> Range(Solo solo, bool (Solo::*member)(Value*, Value*)) {
  const auto turn = TurnOf(solo);
  Value low{};
  Value high{};
  const bool ok = (solo.*member)(&low, &high);
  return {ok, low, high};
}

void Destroy(Solo& instance) {
  Solo handle = instance;
  {
    py::gil_scoped_release unlocked;
    const auto turn = TurnOf(handle);
    Solo::Destroy(handle);
  }
  // Zeroed by a successful destroy; written back with the interpreter lock, like every read of it.
  instance = handle;
}

}  // namespace

void BindSolo(py::module_& m) {
  py::class_<Solo>(m, "Solo")
      .def(py::init<>(), Unlocked())
      .def_static(
          "Create", [](const Zelk::Device& device, Zelk::CameraID camid) { return Solo::Create(device, camid); },
          py::arg("device"), py::arg("camid") = Zelk::CameraID_Left, Unlocked())
      .def_static("Destroy", &Destroy)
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
      .def(
          "GetCustomTransformation",
          [](Solo solo) {
            const auto turn = TurnOf(solo);
            Transform transform;
            const bool ok = solo.GetCustomTransformation(transform);
            return std::make_tuple(ok, transform);
          },
          Unlocked())
      .def("GetImage", InTurn(&Solo::GetImage), Unlocked())
      .def(
          "GetExposureTimeRange", [](Solo solo) { return Range(solo, &Solo::GetExposureTimeRange); }, Unlocked())
      .def(
          "GetGainRange", [](Solo solo) { return Range(solo, &Solo::GetGainRange); }, Unlocked())
      .def(
          "GetGammaRange", [](Solo solo) { return Range(solo, &Solo::GetGammaRange); }, Unlocked())
      .def(
          "GetCameraTemperature",
          [](Solo solo, Zelk::CameraTempSelector selector) {
            const auto turn = TurnOf(solo);
            float celsius = 0.0f;  // the library reports success without measuring
            const bool ok = solo.GetCameraTemperature(selector, celsius);
            return std::make_tuple(ok, celsius);
          },
          Unlocked())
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
      .def(
          "GetIntrinsicParameters",
          [](Solo solo) {
            const auto turn = TurnOf(solo);
            std::array<float, 9> camera_matrix{};
            std::array<float, 5> distortion{};
            const bool ok = solo.GetIntrinsicParameters(camera_matrix.data(), distortion.data());
            return std::make_tuple(ok, camera_matrix, distortion);
          },
          Unlocked())
      .def("SaveCaptureOptionParameters", InTurn(&Solo::SaveCaptureOptionParameters), Unlocked())
      .def(
          "LoadCaptureOptionParameters",
          [](Solo solo) {
            const auto turn = TurnOf(solo);
            Options options;
            const bool ok = solo.LoadCaptureOptionParameters(options);
            return std::make_tuple(ok, options);
          },
          Unlocked())
      .def("CheckRoi", InTurn(&Solo::CheckRoi), Unlocked())
      .def("AutoAdjustRoi", InTurn(&Solo::AutoAdjustRoi), Unlocked())
      .def(
          "GetRoiRange",
          [](Solo solo) {
            const auto turn = TurnOf(solo);
            Zelk::ROIRange range{0, 0, 0, 0, 0, 0, 0, 0};
            const bool ok = solo.GetRoiRange(range);
            return std::make_tuple(ok, range);
          },
          Unlocked());
}

}  // namespace PyZelk
