// Pictures of windows as they are on screen, saved as PNG files for people to
// look at (test tools only: links GDI+ directly).
#pragma once

#include <windows.h>

#include <string>

namespace screenshot {

// Copies the window's rectangle from the screen, once its picture has
// settled, and saves it as a PNG file, creating the folder when needed. The
// pointer is moved off the window first. False when nothing could be saved.
bool SaveWindow(HWND window, const std::wstring& pngPath);

}  // namespace screenshot
