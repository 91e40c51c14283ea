// Drawing surface of the framework layer: pens, fonts and the drawing calls
// the windowed program makes, with the rules of the drawing API it was
// written for:
// - a line from A to B colours every pixel of its path except B, so lines
//   joined end to start never overlap and a line drawn twice with another pen
//   covers exactly the pixels of the first; a polyline leaves out its last
//   point the same way;
// - text is placed by the top-left corner of its cell (not by its baseline),
//   in a text colour of its own, and is either drawn over a white box of its
//   cell (the default) or transparently;
// - fills are solid rectangles; lines are one pixel wide, never smoothed.
// Everything draws into the frame's backing image; coordinates are client
// pixels and whatever falls outside the image is cut off.
#pragma once

#include <memory>
#include <string>

#include "apps/tracewin/ui/types.h"

namespace ui {

struct Pen {
  Rgb colour;
};

// A font request. charHeight is the height of the characters in pixels (the
// em height); width 0 lets the face choose; weight 400 is normal, 700 bold.
struct FontSpec {
  int charHeight = 0;
  int width = 0;
  int weight = 400;
  bool fixedPitch = false;
  bool modern = false;  // a typewriter-like face is preferred
  std::string face;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

struct FontData;

// A font made from a FontSpec. Copies share the font. A default-constructed
// Font is empty and draws with the surface's default font.
class Font {
 public:
  Font();
  explicit Font(const FontSpec& spec);
  ~Font();
  Font(const Font&);
  Font& operator=(const Font&);
  bool empty() const { return !data_; }
  // The request the font was made from.
  const FontSpec& spec() const;
  // The family the font mapper chose for it ("" for an empty font).
  std::string family() const;

 private:
  friend class Surface;
  std::shared_ptr<const FontData> data_;
};

// Height of a font's text cell and the extra leading between lines.
struct TextSize {
  int height = 0;
  int extraLeading = 0;
};

struct SurfaceData;

// A drawing context on a frame's client area, handed to Frame::onPaint or
// taken with Frame::clientSurface(). A surface of a destroyed frame draws
// nothing. Move-only.
class Surface {
 public:
  ~Surface();
  Surface(Surface&&) noexcept;
  Surface& operator=(Surface&&) noexcept;

  void use(const Pen& pen);
  void use(const Font& font);
  void useDefaultPen();   // black
  void useDefaultFont();  // the system's fixed-pitch font

  void moveTo(int x, int y);
  // A line from the current position to (x, y), without (x, y) itself; (x, y)
  // becomes the current position.
  void lineTo(int x, int y);
  // Lines through the n points, leaving out the last point; the current
  // position is neither used nor changed.
  void polyline(const Pt* points, int n);
  void fillRect(int x, int y, int w, int h, Rgb colour);

  void setTextColour(Rgb colour);
  void setTransparentText(bool transparent);
  // Writes text with the top-left corner of its cell at (x, y).
  void textAt(int x, int y, const std::string& text);
  int textWidth(const std::string& text) const;
  TextSize textSize() const;
  // Logical pixels per inch, vertically, of the screen.
  int dpiY() const;

  // The size of the area drawn on.
  Size size() const;

 private:
  friend struct SurfaceAccess;
  explicit Surface(std::unique_ptr<SurfaceData> d);
  std::unique_ptr<SurfaceData> d_;
};

}  // namespace ui
