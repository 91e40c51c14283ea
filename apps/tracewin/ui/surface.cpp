// Drawing surface of the framework layer: lines and fills written straight
// into the frame's backing image (so the end-point rule and the pixel paths
// are exactly the layer's own), text drawn with Qt.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

#include "apps/tracewin/ui/system.h"
#include "apps/tracewin/ui/ui_internal.h"

namespace ui {
namespace {

// qRgb makes the colour fully opaque, so every pixel written through this helper has alpha 255.
QRgb toQRgb(Rgb c) { return qRgb(c.r, c.g, c.b); }

QString fromBytes(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The pixel size a point-sized font has on the screen.
void makePixelSized(QFont& f) {
  // A font already sized in pixels is left as it is, so calling this twice changes nothing.
  if (f.pixelSize() > 0) return;
  const double points = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
  // Points become pixels at the screen's vertical DPI, rounded to nearest and at least 1; e.g. 10
  // pt at 96 dpi gives 10 * 96 / 72 + 0.5 = 13.83, so 13 px. A font with no point size counts as
  // 10 pt.
  f.setPixelSize(std::max(1, static_cast<int>(points * dpiY() / 72.0 + 0.5)));
}

// Every pixel from (x0, y0) towards (x1, y1), the end point left out.
void drawLine(QImage& img, int x0, int y0, int x1, int y1, QRgb colour) {
  const int w = img.width(), h = img.height();
  if (w <= 0 || h <= 0) return;
  uchar* bits = img.bits();
  const qsizetype stride = img.bytesPerLine();
  // Casting to unsigned turns a negative coordinate into a huge value, so one comparison per axis
  // clips both sides.
  auto plot = [&](int x, int y) {
    if (static_cast<unsigned>(x) < static_cast<unsigned>(w) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(h))
      reinterpret_cast<QRgb*>(bits + y * stride)[x] = colour;
  };
  if (y0 == y1) {  // the common horizontal case: one clipped run
    if (static_cast<unsigned>(y0) >= static_cast<unsigned>(h) || x0 == x1) return;
    // The run covers the start but not the end in either direction: from 2 to 5 gives 2..4, and
    // from 5 to 2 gives 3..5.
    int a = x0 < x1 ? x0 : x1 + 1;  // inclusive run a..b
    int b = x0 < x1 ? x1 - 1 : x0;
    a = std::max(a, 0);
    // After clamping, a run lying wholly outside the image has a > b, and the loop writes nothing.
    b = std::min(b, w - 1);
    QRgb* row = reinterpret_cast<QRgb*>(bits + y0 * stride);
    for (int x = a; x <= b; ++x) row[x] = colour;
    return;
  }
  // Bresenham with dy kept negative, so err = dx + dy tracks both axes at once.
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  // A Bresenham path never leaves the box spanned by its end points, so when both ends are inside,
  // every pixel is inside and needs no per-pixel check.
  const bool inside = std::min(x0, x1) >= 0 && std::max(x0, x1) < w && std::min(y0, y1) >= 0 &&
                      std::max(y0, y1) < h;
  if (!inside) {
    // The loop stops on reaching the end point before plotting it, which leaves the end out; a
    // zero-length line draws nothing.
    while (x0 != x1 || y0 != y1) {
      plot(x0, y0);
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
    return;
  }
  // The same path, walked with a pointer (the usual case of a trace segment).
  uchar* p = bits + y0 * stride + x0 * static_cast<qsizetype>(sizeof(QRgb));
  // p moves in step with x0 and y0: one pixel sideways per x step, one scan line per y step.
  const qsizetype stepX = sx * static_cast<qsizetype>(sizeof(QRgb)), stepY = sy * stride;
  while (x0 != x1 || y0 != y1) {
    *reinterpret_cast<QRgb*>(p) = colour;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
      p += stepX;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
      p += stepY;
    }
  }
}

void fill(QImage& img, int x, int y, int w, int h, QRgb colour) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, img.width()), y1 = std::min(y + h, img.height());
  // x1 and y1 are exclusive, so an empty or non-positive size, or a rectangle wholly off the
  // image, fills nothing.
  if (w <= 0 || h <= 0 || x0 >= x1 || y0 >= y1) return;
  for (int row = y0; row < y1; ++row) {
    QRgb* p = reinterpret_cast<QRgb*>(img.scanLine(row));
    std::fill(p + x0, p + x1, colour);
  }
}

}  // namespace

QFont makeQFont(const FontSpec& spec) {
  QFont f;
  if (!spec.face.empty()) f.setFamily(fromBytes(spec.face));
  // A zero charHeight falls back to 13 pixels, and a weight of 0 or less falls back to 400.
  f.setPixelSize(spec.charHeight > 0 ? spec.charHeight : 13);
  const int weight = spec.weight > 0 ? std::clamp(spec.weight, 1, 1000) : 400;
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setFixedPitch(spec.fixedPitch);
  if (spec.modern) f.setStyleHint(QFont::TypeWriter, QFont::NoAntialias);
  // Whole-pixel glyphs and advances, as the text of a screen font has.
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  if (spec.width > 0) {
    // The natural width is measured before any stretch is set, and the stretch is a percentage of
    // it; e.g. width 8 over a natural 7 gives 114, kept within 1..4000.
    const int natural = QFontMetrics(f).averageCharWidth();
    if (natural > 0) f.setStretch(std::clamp(spec.width * 100 / natural, 1, 4000));
  }
  return f;
}

QFont defaultFixedFont() {
  // The system fixed font may be sized in points, so it is converted to pixels like the fonts
  // built from a FontSpec.
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  makePixelSized(f);
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// --- Font ----------------------------------------------------------------------

Font::Font() = default;
Font::Font(const FontSpec& spec)
    : data_(std::make_shared<const FontData>(FontData{spec, makeQFont(spec)})) {}
Font::~Font() = default;
Font::Font(const Font&) = default;
Font& Font::operator=(const Font&) = default;

const FontSpec& Font::spec() const {
  // An empty font answers with one static default FontSpec, so the returned reference stays valid.
  static const FontSpec none;
  return data_ ? data_->spec : none;
}

std::string Font::family() const {
  if (!data_) return "";
  // QFontInfo reports the family actually matched, which can differ from spec.face.
  return QFontInfo(data_->font).family().toStdString();
}

// --- Surface -------------------------------------------------------------------

Surface::Surface(std::unique_ptr<SurfaceData> d) : d_(std::move(d)) {}

Surface::~Surface() {
  // Drawing only writes into the image, so the canvas is asked to repaint when the surface goes
  // away; a moved-from surface has no data and asks nothing.
  if (d_ && d_->canvas && d_->image) d_->canvas->update();
}

Surface::Surface(Surface&&) noexcept = default;
Surface& Surface::operator=(Surface&&) noexcept = default;

void Surface::use(const Pen& pen) { d_->pen = toQRgb(pen.colour); }

void Surface::use(const Font& font) {
  if (font.data_) d_->font = font.data_->font;
  else useDefaultFont();
}

void Surface::useDefaultPen() { d_->pen = qRgb(0, 0, 0); }

void Surface::useDefaultFont() { d_->font = defaultFixedFont(); }

void Surface::moveTo(int x, int y) { d_->pos = Pt{x, y}; }

void Surface::lineTo(int x, int y) {
  // The position moves even without an image, so a later lineTo starts from (x, y); with the end
  // pixel left out, joined lines never overlap.
  if (d_->image) drawLine(*d_->image, d_->pos.x, d_->pos.y, x, y, d_->pen);
  d_->pos = Pt{x, y};
}

void Surface::polyline(const Pt* points, int n) {
  if (!d_->image || !points) return;
  // With n below 2 nothing is drawn; each segment leaves out its own end, so the last point stays
  // undrawn.
  for (int i = 1; i < n; ++i)
    drawLine(*d_->image, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, d_->pen);
}

void Surface::fillRect(int x, int y, int w, int h, Rgb colour) {
  if (d_->image) fill(*d_->image, x, y, w, h, toQRgb(colour));
}

void Surface::setTextColour(Rgb colour) { d_->textColour = toQRgb(colour); }

void Surface::setTransparentText(bool transparent) { d_->transparent = transparent; }

void Surface::textAt(int x, int y, const std::string& text) {
  if (!d_->image || text.empty()) return;
  const QString s = fromBytes(text);
  const QFontMetrics fm(d_->font);
  // An opaque background is always white: a box as wide as the text's advance and as tall as the
  // font, placed at (x, y) before the glyphs.
  if (!d_->transparent) fill(*d_->image, x, y, fm.horizontalAdvance(s), fm.height(), qRgb(255, 255, 255));
  QPainter p(d_->image);
  p.setFont(d_->font);
  p.setPen(QColor::fromRgb(d_->textColour));
  // drawText places text by its baseline, so the ascent turns the top-left corner into a baseline.
  p.drawText(x, y + fm.ascent(), s);
}

int Surface::textWidth(const std::string& text) const {
  return QFontMetrics(d_->font).horizontalAdvance(fromBytes(text));
}

TextSize Surface::textSize() const {
  const QFontMetrics fm(d_->font);
  // A negative leading is reported as 0.
  return TextSize{fm.height(), std::max(0, fm.leading())};
}

// Qualified, because the member's own name would otherwise hide the free function.
int Surface::dpiY() const { return ui::dpiY(); }

Size Surface::size() const {
  if (!d_->image) return Size{};
  return Size{d_->image->width(), d_->image->height()};
}

}  // namespace ui
