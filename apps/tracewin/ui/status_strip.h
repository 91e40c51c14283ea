// Status strips of the framework layer: bars of text panes docked at the
// bottom of a frame's client area, stacked in creation order with the first
// created lowest.
//
// setIndicators makes one pane per id: a non-zero id takes its text from the
// string table (and fails when it has none) and is as wide as that text; a
// zero id is a separator pane a quarter of the screen wide, and the first
// pane, when a separator, stretches and has no border. setPane then changes
// a pane's id, style and width. A Disabled pane keeps its text but does not
// show it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ui {

class Frame;

enum PaneStyle : unsigned {
  kPaneNormal = 0,
  kPaneNoBorder = 1,
  kPaneStretch = 2,   // takes a share of the width the fixed panes leave
  kPaneDisabled = 4,  // the text is not drawn
  kPanePopOut = 8,    // a raised border instead of a sunken one
};

struct PaneInfo {
  int id = 0;
  unsigned style = 0;
  int width = 0;
};

namespace detail {
struct StripData;
struct StripAccess;
}  // namespace detail

class StatusStrip {
 public:
  StatusStrip();
  ~StatusStrip();
  StatusStrip(const StatusStrip&) = delete;
  StatusStrip& operator=(const StatusStrip&) = delete;

  // Makes the strip, shown, at the bottom of frame's client area; false when
  // the frame has no window or the strip already exists.
  bool create(Frame& frame, int id);
  bool exists() const;
  int id() const;

  bool setIndicators(const std::vector<int>& ids);
  int paneCount() const;
  bool setPane(int index, int id, unsigned style, int width);
  PaneInfo pane(int index) const;
  bool setPaneText(int index, const std::string& text);
  std::string paneText(int index) const;

  // The strip's height in pixels, also before the frame is first shown.
  int height() const;
  // Whether the strip is shown: its own flag, true from create() until
  // setShown(false). Showing or hiding restacks the strips at once.
  bool isShown() const;
  void setShown(bool shown);

 private:
  friend struct detail::StripAccess;
  std::unique_ptr<detail::StripData> d_;
};

}  // namespace ui
