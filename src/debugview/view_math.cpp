/*
 * Small helpers for paths, sizes and vectors; AddClamped and SubtractClamped share Limit and so
 * follow one clamping rule.
 */
#include "debugview/view_math.h"

namespace Zelk::DebugView {
namespace {

// Raised to the lower bound first, then lowered to the upper one.
float Limit(float value, float lower, float upper) {
  // NaN fails both tests and comes back unchanged; if the bounds cross, the upper one wins.
  if (value < lower) value = lower;
  if (value > upper) value = upper;
  return value;
}

ImVec2 Limit(bool clamp, ImVec2 v, ImVec2 lower, ImVec2 upper) {
  if (!clamp) return v;
  return ImVec2(Limit(v.x, lower.x, upper.x), Limit(v.y, lower.y, upper.y));
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  // "a/b/c" gives "a/b", and "/c" gives an empty string.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

void FitAspect(float* width, float* height, float ratio) {
  if (width == nullptr || height == nullptr) return;
  // For 200 × 100, a ratio of 4 lowers the height to 50 and a ratio of 1 lowers the width to 100.
  const float current = *width / *height;
  if (ratio > current) {
    *height = *width / ratio;
  } else if (ratio < current) {
    *width = ratio * *height;
  }
}

ImVec2 AddClamped(bool clamp, ImVec2 a, ImVec2 b, ImVec2 lower, ImVec2 upper) {
  return Limit(clamp, ImVec2(a.x + b.x, a.y + b.y), lower, upper);
}

ImVec2 SubtractClamped(bool clamp, ImVec2 a, ImVec2 b, ImVec2 lower, ImVec2 upper) {
  return Limit(clamp, ImVec2(a.x - b.x, a.y - b.y), lower, upper);
}

ImVec2 MultiplyVector(ImVec2 v, float factor) { return ImVec2(v.x * factor, v.y * factor); }

ImVec2 DivideVector(ImVec2 v, float divisor) { return ImVec2(v.x / divisor, v.y / divisor); }

}  // namespace Zelk::DebugView
