// String table of the windowed program: texts by numeric id, registered by
// the program at start-up (titles, pane indicators, menu prompts). The layer
// looks prompts and indicator texts up here, as a resource table would.
#pragma once

#include <string>

namespace ui {

// The framework's own ids: the status-bar command and bar, and the prompt
// shown in the status bar's first pane while no menu item is highlighted.
inline constexpr int kStatusBarId = 59393;
inline constexpr int kIdleMessageId = 57345;

struct Strings {
  // Registers (or replaces) the text of an id.
  static void add(int id, std::string text);
  // Whether the program or the layer has a text for id.
  static bool has(int id);
  // Forgets every text the program registered.
  static void clear();
};

// The text of id: the program's, else the layer's default, else "".
std::string text(int id);

// A prompt string "prompt\nshort name": the part before the line feed.
std::string promptOf(const std::string& full);

}  // namespace ui
