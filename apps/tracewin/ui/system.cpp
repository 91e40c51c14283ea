// What the windowed program asks of the desktop.
#include "apps/tracewin/ui/system.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <unistd.h>

namespace ui {
namespace {

QScreen* screen() { return QGuiApplication::primaryScreen(); }

}  // namespace

Size workArea() {
  QScreen* s = screen();
  // Without a primary screen, every size query answers 0 x 0.
  if (!s) return Size{};
  const QRect r = s->availableGeometry();
  return Size{r.width(), r.height()};
}

Size screenSize() {
  QScreen* s = screen();
  if (!s) return Size{};
  const QRect r = s->geometry();
  return Size{r.width(), r.height()};
}

int scrollBarThickness() {
  QStyle* style = QApplication::style();
  return style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
}

int dpiY() {
  QScreen* s = screen();
  // Logical DPI is rounded to the nearest whole number; 96 when there is no screen.
  return s ? static_cast<int>(s->logicalDotsPerInchY() + 0.5) : 96;
}

std::string currentDirectory() {
  char buf[256];
  // getcwd fails when the path and its terminator need more than 256 bytes, and "." is returned
  // then.
  if (!getcwd(buf, sizeof buf)) return ".";
  return buf;
}

}  // namespace ui
