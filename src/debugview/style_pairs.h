#pragma once

namespace Zelk::DebugView {

// Push and pop pairs around groups of widgets; every pop takes the flag its push took.

// The menu look: grey text on a dark popup, no popup border. Our menu-bar begins push it.
void PushMenuStyle();
void PopMenuStyle();
// Dark window and child backgrounds with invisible buttons and white text.
void PushDarkPanelStyle();
void PopDarkPanelStyle();
// Light grey window and child backgrounds, only when the flag is set.
void PushLightPanelStyle(bool flag);
void PopLightPanelStyle(bool flag);
// When the flag is set: items disabled and drawn at half the current alpha.
void BeginDisabled(bool flag);
void EndDisabled(bool flag);
// Selectables inside keep their popup open when clicked.
void PushKeepPopupOpen();
void PopKeepPopupOpen();

}  // namespace Zelk::DebugView
