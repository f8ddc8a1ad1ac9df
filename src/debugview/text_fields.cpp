/*
 * Wraps ImGui's input fields and combo for colours, strings and string lists. The string fields
 * copy the text into a char buffer, let ImGui edit that, and copy it back only when ImGui reports
 * a change. The one-line field makes its buffer anew at each call, while the multi-line one reuses
 * a single static buffer, so it must stay on one thread.
 */
#include "debugview/text_fields.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

namespace Zelk::DebugView {
namespace {

constexpr std::size_t kLineBuffer = 256;
// Twelve doublings of 256 give exactly kMultilineBufferMax.
constexpr std::size_t kMultilineBufferStart = 256;

// Our buffers cannot be resized by ImGui: a resize request would reach a callback that expects
// a buffer of its own.
ImGuiInputTextFlags WithoutResize(ImGuiInputTextFlags flags) { return flags & ~ImGuiInputTextFlags_CallbackResize; }

}  // namespace

bool ColorIntEdit4(const char* label, int values[4], bool editable) {
  ImGui::PushID(label);
  ImGui::BeginGroup();
  // Spacing between the fields comes on top of the four quarters, so the row ends up wider than
  // the item width.
  const float width = ImGui::CalcItemWidth() / 4.0f;
  const std::string field_label = std::string(label) + "v";
  const ImGuiInputTextFlags flags =
      ImGuiInputTextFlags_CharsDecimal | (editable ? ImGuiInputTextFlags_None : ImGuiInputTextFlags_ReadOnly);
  for (int i = 0; i < 4; ++i) {
    ImGui::PushID(i);
    int pushed = 0;
    // The check runs before the field, so a typed 300 stays in values until the next call turns it
    // into 255 and draws it red.
    if (values[i] > 255) {
      values[i] = 255;
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
      pushed = 1;
    } else if (values[i] < 0) {
      values[i] = 0;
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 0, 1));
      pushed = 1;
    }
    ImGui::SetNextItemWidth(width);
    // Steps of 0 leave out the plus and minus buttons.
    ImGui::InputInt(field_label.c_str(), &values[i], 0, 0, flags);
    ImGui::PopStyleColor(pushed);
    ImGui::PopID();
    if (i < 3) ImGui::SameLine();
  }
  ImGui::EndGroup();
  ImGui::PopID();
  return true;
}

bool InputFloat7(const char* label, float values[7], const char* format, ImGuiInputTextFlags flags) {
  return ImGui::InputScalarN(label, ImGuiDataType_Float, values, 7, nullptr, nullptr, format, flags);
}

bool InputString(const char* label, std::string* text, ImGuiInputTextFlags flags, ImGuiInputTextCallback callback,
                 void* user_data) {
  if (text == nullptr) return false;
  // One byte is for the terminator: a string of 300 bytes gets 301 and can be changed or
  // shortened, but not lengthened, in that call.
  std::vector<char> buffer(std::max(kLineBuffer, text->size() + 1), '\0');
  std::memcpy(buffer.data(), text->data(), text->size());
  const bool changed = ImGui::InputText(label, buffer.data(), buffer.size(), WithoutResize(flags), callback, user_data);
  // Copies up to the first zero byte, so after an edit nothing behind an embedded zero survives.
  if (changed) text->assign(buffer.data());
  return changed;
}

bool InputStringMultiline(const char* label, std::string* text, ImVec2 size, ImGuiInputTextFlags flags,
                          ImGuiInputTextCallback callback, void* user_data) {
  static std::vector<char> shared(kMultilineBufferStart, '\0');
  if (text == nullptr) return false;
  // Grows only, and the old content may go because the text is copied in below. A text of 1000
  // bytes takes the buffer from 256 over 512 to 1024.
  while (shared.size() < text->size() + 1 && shared.size() < kMultilineBufferMax)
    shared.assign(std::min(shared.size() * 2, kMultilineBufferMax), '\0');
  const bool fits = text->size() + 1 <= shared.size();
  const std::size_t length = fits ? text->size() : shared.size() - 1;
  std::memcpy(shared.data(), text->data(), length);
  // The buffer may still hold the longer text of another field, which would otherwise show behind
  // this one.
  shared[length] = '\0';
  // A text beyond the largest buffer is shown cut and cannot be edited, so it is never shortened.
  if (!fits) flags |= ImGuiInputTextFlags_ReadOnly;
  const bool changed =
      ImGui::InputTextMultiline(label, shared.data(), shared.size(), size, WithoutResize(flags), callback, user_data);
  if (changed && fits) text->assign(shared.data());
  return changed && fits;
}

bool ComboStrings(const char* label, int* index, const std::vector<std::string>& items, ImGuiComboFlags flags) {
  // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
  // An index outside the list gives an empty preview.
  const bool chosen = index != nullptr && *index >= 0 && static_cast<std::size_t>(*index) < items.size();
  const char* preview = chosen ? items[*index].c_str() : nullptr;
  if (!ImGui::BeginCombo(label, preview, flags)) return false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool selected = chosen && static_cast<std::size_t>(*index) == i;
    // Keeps entries with the same text apart, since Selectable derives its id from the text.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(items[i].c_str(), selected) && index != nullptr) *index = static_cast<int>(i);
    if (selected) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  ImGui::EndCombo();
  return false;
}

}  // namespace Zelk::DebugView
