#pragma once
// Window sizes kept in WindowState.dat: each window that has a six-line block there (client
// width, client height, width, height, top, left) restores its size from it and writes it back.
// Positions are written but never restored.

#include "core/profile/settings_file.h"

class QWidget;

namespace vexo {

// Resizes `window` to the client size of its block when the loaded file held those lines.
void RestoreWindowSize(QWidget* window, const WindowState& state, int blockStart);
// Writes the window's normal (not maximized) size and position into its block.
void StoreWindowSize(const QWidget* window, WindowState& state, int blockStart);

}  // namespace vexo
