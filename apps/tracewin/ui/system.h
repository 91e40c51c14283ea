// What the windowed program asks of the desktop: the screen and its work
// area, the scroll-bar thickness, the vertical resolution, and the current
// directory.
#pragma once

#include <string>

#include "apps/tracewin/ui/types.h"

namespace ui {

// The primary screen's area left free by panels and docks.
Size workArea();
// The primary screen's whole size.
Size screenSize();
// Thickness of a scroll bar (the height of a horizontal one).
int scrollBarThickness();
// Logical pixels per inch, vertically.
int dpiY();
// The current directory, when it fits in 255 characters; else ".".
std::string currentDirectory();

}  // namespace ui
