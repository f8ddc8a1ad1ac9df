#pragma once

// What loading a settings file may change on a device, read back through a model's own getters.

#include <gtest/gtest.h>
#include <zelk/system.h>

namespace Zelk::Testing {

template <typename Model>
struct ModelSettingsState {
  typename Model::CaptureOptions options;
  typename Model::CustomTransformOptions transform;
  float bandwidth = 0.0f;
};

template <typename Model>
ModelSettingsState<Model> SettingsStateOf(Model& model) {
  ModelSettingsState<Model> state;
  EXPECT_TRUE(model.LoadCaptureOptionParameters(state.options)) << GetLastErrorMessage();
  EXPECT_TRUE(model.GetCustomTransformation(state.transform)) << GetLastErrorMessage();
  EXPECT_TRUE(model.GetBandwidth(state.bandwidth)) << GetLastErrorMessage();
  return state;
}

}  // namespace Zelk::Testing
