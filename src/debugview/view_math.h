#pragma once

#include <imgui.h>

#include <string>

namespace Zelk::DebugView {

// The text before the last "/"; the whole text when it holds none.
std::string DirectoryOf(const std::string& path);
// Shrinks width or height so that width ÷ height becomes the ratio.
void FitAspect(float* width, float* height, float ratio);

// a + b or a - b per component; with clamp, each component is then held to [lower, upper].
ImVec2 AddClamped(bool clamp, ImVec2 a, ImVec2 b, ImVec2 lower = ImVec2(0, 0), ImVec2 upper = ImVec2(1, 1));
ImVec2 SubtractClamped(bool clamp, ImVec2 a, ImVec2 b, ImVec2 lower = ImVec2(0, 0), ImVec2 upper = ImVec2(1, 1));
ImVec2 MultiplyVector(ImVec2 v, float factor);
ImVec2 DivideVector(ImVec2 v, float divisor);

}  // namespace Zelk::DebugView
