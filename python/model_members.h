#pragma once

#include <zelk/types.h>

#include <array>
#include <mutex>
#include <tuple>
#include <type_traits>

#include "bindings.h"
#include "model_turns.h"

// What the Solo and Duet classes do alike: results with out-parameters come back as tuples led by the
// library's bool, and every library call runs as a ModelCall.
namespace PyZelk {

// A library call on a model: the interpreter lock released, then the handle's turn taken; both given
// back when it ends. Members take their arguments (the handle and any record) by value and start one
// only after pybind11 has copied them with the lock held, so another Python thread changing an
// options record or destroying the instance meanwhile cannot race the library reading them.
class ModelCall {
 public:
  explicit ModelCall(const Zelk::Handle& handle) : turn_(TurnOf(handle)) {}

 private:
  py::gil_scoped_release unlocked_;  // first: the turn is awaited without the interpreter lock
  std::unique_lock<std::mutex> turn_;
};

template <typename Model, typename Result, typename... Args>
auto InTurn(Result (Model::*member)(Args...)) {
  return [member](Model model, std::decay_t<Args>... args) -> Result {
    const ModelCall call(model);
    return (model.*member)(args...);
  };
}

template <typename Model, typename Result, typename... Args>
auto InTurn(Result (Model::*member)(Args...) const) {
  return [member](Model model, std::decay_t<Args>... args) -> Result {
    const ModelCall call(model);
    return (model.*member)(args...);
  };
}

// A range's two ends; 0 where the library wrote none.
template <typename Model, typename Value>
auto RangeOf(bool (Model::*member)(Value*, Value*)) {
  return [member](Model model) {
    const ModelCall call(model);
    Value low{};
    Value high{};
    const bool ok = (model.*member)(&low, &high);
    return std::make_tuple(ok, low, high);
  };
}

// A record that the library fills (the custom transformation or the options kept on the device, a
// region's range); the record's defaults where the library wrote none.
// An automatic setting: the library fills a copy of the options, which comes back beside the bool, so
// the caller's record (and a registered default) stays as it was.
template <typename Model, typename... Inputs>
auto AutoSettingOf(bool (Model::*member)(typename Model::CaptureOptions&, Inputs...)) {
  return [member](Model model, typename Model::CaptureOptions options, std::decay_t<Inputs>... inputs) {
    const ModelCall call(model);
    const bool ok = (model.*member)(options, inputs...);
    return std::make_tuple(ok, options);
  };
}

template <typename Model, typename Record>
auto FilledBy(bool (Model::*member)(Record&)) {
  return [member](Model model) {
    const ModelCall call(model);
    Record record{};
    const bool ok = (model.*member)(record);
    return std::make_tuple(ok, record);
  };
}

// The camera matrix and distortion of the model's camera (the Duet names which one first); zeros
// where the library wrote none.
template <typename Model, typename... Inputs>
std::tuple<bool, std::array<float, 9>, std::array<float, 5>> IntrinsicsOf(Model model, Inputs... inputs) {
  const ModelCall call(model);
  std::array<float, 9> camera_matrix{};
  std::array<float, 5> distortion{};
  const bool ok = model.GetIntrinsicParameters(inputs..., camera_matrix.data(), distortion.data());
  return {ok, camera_matrix, distortion};
}

// A camera temperature, which the library reports as read without writing one: Python receives 0.
template <typename Model, typename... Inputs>
std::tuple<bool, float> CameraTemperatureOf(Model model, Inputs... inputs) {
  const ModelCall call(model);
  float celsius = 0.0f;
  const bool ok = model.GetCameraTemperature(inputs..., celsius);
  return {ok, celsius};
}

// The library zeroes the instance's own handle when it destroys the model; the handle is copied and
// written back with the interpreter lock held.
template <typename Model>
void DestroyModel(Model& instance) {
  Model handle = instance;
  {
    const ModelCall call(handle);
    Model::Destroy(handle);
  }
  instance = handle;
}

}  // namespace PyZelk
