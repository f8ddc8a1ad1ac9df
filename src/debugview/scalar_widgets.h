#pragma once

#include <imgui.h>

namespace Zelk::DebugView {

// A slider flag our Dear ImGui does not have: the pointer cannot change the value, while keyboard
// and gamepad navigation still can. It sits in the bits ImGui keeps for itself, so the widgets
// take it out before anything reaches ImGui.
constexpr ImGuiSliderFlags kSliderPointerLocked = 2;

// A slider drawn as a thin track with a fixed-width grab and the value centred on the frame.
// A power other than 1 asks for a logarithmic slider.
bool SliderScalarThin(const char* label, ImGuiDataType data_type, void* value, const void* minimum, const void* maximum,
                      const char* format = nullptr, float power = 1.0f, ImGuiSliderFlags flags = 0);
// SliderScalarThin over an int; when not editable, the pointer cannot move it.
bool SliderIntThin(const char* label, int* value, int minimum, int maximum, const char* format = "%d",
                   bool editable = true);
// A drag field with a transparent frame and, when both limits are given, a bar filled up to the
// value's place between them.
bool DragScalarFill(const char* label, ImGuiDataType data_type, void* value, float speed = 1.0f,
                    const void* minimum = nullptr, const void* maximum = nullptr, const char* format = nullptr,
                    float power = 1.0f);

// An integer format for a float one: "%.3f mm" becomes "%d mm"; formats whose conversion is not
// "f" come back unchanged. The result stays valid until the next call.
const char* PatchIntFormat(const char* format);

}  // namespace Zelk::DebugView
