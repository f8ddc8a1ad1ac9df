#pragma once

namespace Zelk::DebugView {

// A check box whose box side is the requested size (held within the label's height less the
// vertical frame padding), or the frame height when the size is 0. Returns whether pressed.
bool CheckboxSized(const char* label, bool* value, float box_size);
// The round counterpart of CheckboxSized, drawn filled when active.
bool RadioButtonSized(const char* label, bool active, float box_size);
// RadioButtonSized active when *value equals button_value; a press stores button_value.
bool RadioButtonIntSized(const char* label, int* value, int button_value, float box_size);

}  // namespace Zelk::DebugView
