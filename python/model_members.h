#pragma once

#include <array>
#include <tuple>

#include "bindings.h"
#include "model_turns.h"

// What the Solo and Duet classes do alike. Each member is called on a copy of the instance's handle,
// in the handle's turn and without the interpreter lock (registered with Unlocked); results with
// out-parameters come back as tuples led by the library's bool.
namespace PyZelk {

template <typename Model, typename Result, typename... Args>
auto InTurn(Result (Model::*member)(Args...)) {
  return [member](Model model, Args... args) -> Result {
    const auto turn = TurnOf(model);
    return (model.*member)(args...);
  };
}

template <typename Model, typename Result, typename... Args>
auto InTurn(Result (Model::*member)(Args...) const) {
  return [member](Model model, Args... args) -> Result {
    const auto turn = TurnOf(model);
    return (model.*member)(args...);
  };
}

// A range's two ends; 0 where the library wrote none.
template <typename Model, typename Value>
auto RangeOf(bool (Model::*member)(Value*, Value*)) {
  return [member](Model model) {
    const auto turn = TurnOf(model);
    Value low{};
    Value high{};
    const bool ok = (model.*member)(&low, &high);
    return std::make_tuple(ok, low, high);
  };
}

// A record that the library fills (the custom transformation or the options kept on the device, a
// region's range); the record's defaults where the library wrote none.
template <typename Model, typename Record>
auto FilledBy(bool (Model::*member)(Record&)) {
  return [member](Model model) {
    const auto turn = TurnOf(model);
    Record record{};
    const bool ok = (model.*member)(record);
    return std::make_tuple(ok, record);
  };
}

// The camera matrix and distortion of the model's camera (the Duet names which one first); zeros
// where the library wrote none.
template <typename Model, typename... Inputs>
std::tuple<bool, std::array<float, 9>, std::array<float, 5>> IntrinsicsOf(Model model, Inputs... inputs) {
  const auto turn = TurnOf(model);
  std::array<float, 9> camera_matrix{};
  std::array<float, 5> distortion{};
  const bool ok = model.GetIntrinsicParameters(inputs..., camera_matrix.data(), distortion.data());
  return {ok, camera_matrix, distortion};
}

// A camera temperature, which the library reports as read without writing one: Python receives 0.
template <typename Model, typename... Inputs>
std::tuple<bool, float> CameraTemperatureOf(Model model, Inputs... inputs) {
  const auto turn = TurnOf(model);
  float celsius = 0.0f;
  const bool ok = model.GetCameraTemperature(inputs..., celsius);
  return {ok, celsius};
}

// The library zeroes the instance's own handle when it destroys the model. The handle is copied and
// written back with the interpreter lock held, like every other read of it.
template <typename Model>
void DestroyModel(Model& instance) {
  Model handle = instance;
  {
    py::gil_scoped_release unlocked;
    const auto turn = TurnOf(handle);
    Model::Destroy(handle);
  }
  instance = handle;
}

}  // namespace PyZelk
