// Value types of the windowed program's framework layer: colours, points,
// sizes, scroll-bar state and actions, keys and commands. None of them
// carries a Qt type, so the program's own classes stay free of Qt.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// A colour as red, green and blue bytes.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colour of a 0x00BBGGRR value (the low byte is red).
constexpr Rgb rgbFromBgr(std::uint32_t bgr) {
  return Rgb{static_cast<std::uint8_t>(bgr & 0xFF), static_cast<std::uint8_t>((bgr >> 8) & 0xFF),
             static_cast<std::uint8_t>((bgr >> 16) & 0xFF)};
}

struct Pt {
  int x = 0, y = 0;
  friend bool operator==(const Pt&, const Pt&) = default;
};

struct Size {
  int width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The frame's two scroll bars.
enum class Axis { Horizontal, Vertical };

// What the user (or the program itself) asks a scroll bar to do.
enum class ScrollAction {
  LineBack,     // one line left or up
  LineForward,  // one line right or down
  PageBack,
  PageForward,
  ThumbFinal,   // the thumb was released at a position
  ThumbMoving,  // the thumb is being dragged (position of the drag)
  ToStart,
  ToEnd,
  EndScroll,
};

// A scroll bar's range lo..hi, its page and the thumb position. The layer
// keeps it as set; a bar that was never set reports {0, 100, 0, 0}.
struct ScrollState {
  int lo = 0, hi = 100, page = 0, pos = 0;
  friend bool operator==(const ScrollState&, const ScrollState&) = default;
};

// The keys the program tells apart; every other key is Other.
enum class Key {
  Other,
  Control,
  PageUp,
  PageDown,
  Home,
  End,
  Left,
  Right,
  Up,
  Down,
  PadPlus,    // keypad +
  PadMinus,   // keypad -
  PlusKey,    // the = + key of the main block
  MinusKey,   // the - _ key
  CommaKey,   // the , < key
  PeriodKey,  // the . > key
  Letter,     // A..Z, in KeyPress::letter
  Function,   // F1..F24, in KeyPress::function
};

// One key going down or up, with the modifiers held at the time.
struct KeyPress {
  Key key = Key::Other;
  int repeat = 1;   // auto-repeat count, at least 1
  int pcScan = 0;   // the key's PC scan code where the platform tells it, else 0
  char letter = 0;  // 'A'..'Z' for Key::Letter
  int function = 0; // 1..24 for Key::Function
  bool ctrl = false, shift = false, alt = false;
};

// A keyboard accelerator: a letter or function key, with or without Ctrl.
struct Accel {
  Key key = Key::Other;  // Letter or Function
  char letter = 0;
  int function = 0;
  bool ctrl = false;

  static Accel ctrlLetter(char c) { return Accel{Key::Letter, c, 0, true}; }
  static Accel functionKey(int n) { return Accel{Key::Function, 0, n, false}; }
  // Whether a key press is this accelerator (Shift and Alt must be up).
  bool matches(const KeyPress& k) const;
};

// Whether a command may run now, and whether its menu item shows a check.
struct CommandState {
  bool enabled = true;
  bool checked = false;
};

// One item of the frame's menu bar, in menu order. Items with the same menu
// title form one drop-down menu, in the order they first appear.
struct MenuItem {
  int id = 0;
  std::string menu;  // "&Program"
  std::string text;  // "&Run\tCtrl+R": the part after the tab is shown as the key
  bool separatorBefore = false;
};

// One accelerator table entry.
struct AccelEntry {
  Accel key;
  int command = 0;
};

}  // namespace ui
