// Status strips of the framework layer: a row of labels placed by hand, so
// that wide panes never make the window wider than the user wants it.
#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>

#include "apps/tracewin/ui/strings.h"
#include "apps/tracewin/ui/system.h"
#include "apps/tracewin/ui/ui_internal.h"

namespace ui {
namespace detail {
namespace {

constexpr int kPanePad = 3;  // each side of a pane's text
constexpr int kPaneGap = 2;  // between panes
// The border lies left of the first pane and above every pane, and also right of the last pane in
// the stretch computation.
constexpr int kStripBorder = 2;

// NoBorder wins over PopOut, and sunken is the default. A disabled pane shows empty text but keeps
// p.text for when it is enabled again.
void styleLabel(Pane& p) {
  if (!p.label) return;
  if (p.style & kPaneNoBorder) p.label->setFrameStyle(QFrame::NoFrame);
  else if (p.style & kPanePopOut) p.label->setFrameStyle(QFrame::Panel | QFrame::Raised);
  else p.label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  p.label->setText((p.style & kPaneDisabled) ? QString() : QString::fromUtf8(p.text.c_str()));
}

}  // namespace

StripWidget::StripWidget(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  // Mouse moves over the strip are the strip's, not the client area's.
  setAttribute(Qt::WA_NoMousePropagation);
}

// With a font 13 pixels high the strip is 13 + 2*3 + 2 = 21.
int StripWidget::stripHeight() const { return fontMetrics().height() + 2 * kPanePad + kStripBorder; }

// Each pane takes its width plus padding, and the stretching panes share what is left. Example: a
// strip 300 wide with panes 50 (stretch), 40 and 40 gives fixed = 56 + 46 + 46 + 4 = 152 and extra
// = 300 - 4 - 152 = 144, so the first pane is 200 wide. Two stretching panes sharing 7 get 3 and
// 4, because the last one takes the remainder.
void StripWidget::layoutPanes() {
  const int n = static_cast<int>(panes.size());
  int fixed = 0, stretching = 0;
  for (const Pane& p : panes) {
    fixed += p.width + 2 * kPanePad;
    if (p.style & kPaneStretch) ++stretching;
  }
  fixed += kPaneGap * std::max(0, n - 1);
  const int extra = std::max(0, width() - 2 * kStripBorder - fixed);
  int x = kStripBorder, given = 0, seen = 0;
  for (Pane& p : panes) {
    int w = p.width + 2 * kPanePad;
    if ((p.style & kPaneStretch) && stretching > 0) {
      ++seen;
      const int share = seen == stretching ? extra - given : extra / stretching;
      given += share;
      w += share;
    }
    if (p.label) p.label->setGeometry(x, kStripBorder, w, height() - kStripBorder);
    x += w + kPaneGap;
  }
}

// Every resize spreads the panes anew over the new width.
void StripWidget::resizeEvent(QResizeEvent*) { layoutPanes(); }

}  // namespace detail

using detail::Pane;
using detail::StripData;

StatusStrip::StatusStrip() : d_(std::make_unique<StripData>()) {}

// Unlinks the strip from its frame, deletes its widget and lets the frame place the remaining
// strips; a strip never created touches nothing.
StatusStrip::~StatusStrip() {
  if (Frame* frame = d_->frame) {
    auto& impl = detail::FrameAccess::impl(*frame);
    impl.strips.erase(std::remove(impl.strips.begin(), impl.strips.end(), this), impl.strips.end());
    delete d_->widget.data();
    impl.layoutStrips();
  }
}

bool StatusStrip::create(Frame& frame, int id) {
  // A strip binds once, and only to a live frame.
  if (!frame.isWindow() || d_->frame) return false;
  auto& impl = detail::FrameAccess::impl(frame);
  d_->frame = &frame;
  d_->id = id;
  d_->widget = new detail::StripWidget(impl.canvas);
  d_->shown = true;
  d_->widget->setVisible(true);
  impl.strips.push_back(this);
  impl.layoutStrips();
  return true;
}

bool StatusStrip::exists() const { return d_->frame && d_->widget; }

int StatusStrip::id() const { return d_->id; }

// Replaces every pane, deleting the old labels first. A nonzero id must name a known string, whose
// text sets the pane's width. Filling stops at the first unknown id and the call gives false,
// while panes after it get no label. A zero id gets a quarter of the screen's width, and in the
// first pane it stretches without a border.
bool StatusStrip::setIndicators(const std::vector<int>& ids) {
  if (!exists()) return false;
  detail::StripWidget* w = d_->widget;
  for (Pane& p : w->panes) delete p.label;
  w->panes.assign(ids.size(), Pane{});
  bool ok = true;
  for (std::size_t i = 0; i < ids.size() && ok; ++i) {
    Pane& p = w->panes[i];
    p.id = ids[i];
    p.label = new QLabel(w);
    p.label->setTextFormat(Qt::PlainText);
    p.label->setContentsMargins(2, 0, 2, 0);
    p.label->show();
    if (p.id != 0) {
      if (!Strings::has(p.id)) {
        ok = false;
        break;
      }
      p.text = text(p.id);
      p.width = QFontMetrics(w->font()).horizontalAdvance(QString::fromUtf8(p.text.c_str()));
    } else {
      p.width = screenSize().width / 4;
      if (i == 0) p.style = kPaneStretch | kPaneNoBorder;
      // The frame's own bar opens with the idle prompt in its first pane.
      if (i == 0 && d_->id == kStatusBarId) p.text = text(kIdleMessageId);
    }
    detail::styleLabel(p);
  }
  w->layoutPanes();
  return ok;
}

int StatusStrip::paneCount() const { return exists() ? static_cast<int>(d_->widget->panes.size()) : 0; }

// The width is clamped to zero or more. The text stays, so a pane taken out of the disabled style
// shows its old text again.
bool StatusStrip::setPane(int index, int id, unsigned style, int width) {
  if (index < 0 || index >= paneCount()) return false;
  Pane& p = d_->widget->panes[index];
  p.id = id;
  p.style = style;
  p.width = std::max(0, width);
  detail::styleLabel(p);
  d_->widget->layoutPanes();
  return true;
}

PaneInfo StatusStrip::pane(int index) const {
  if (index < 0 || index >= paneCount()) return PaneInfo{};
  const Pane& p = d_->widget->panes[index];
  return PaneInfo{p.id, p.style, p.width};
}

// No new layout is needed here, since pane widths do not follow their text.
bool StatusStrip::setPaneText(int index, const std::string& text) {
  if (index < 0 || index >= paneCount()) return false;
  Pane& p = d_->widget->panes[index];
  p.text = text;
  detail::styleLabel(p);
  return true;
}

std::string StatusStrip::paneText(int index) const {
  if (index < 0 || index >= paneCount()) return "";
  return d_->widget->panes[index].text;
}

int StatusStrip::height() const { return exists() ? d_->widget->stripHeight() : 0; }

bool StatusStrip::isShown() const { return exists() && d_->shown; }

// The frame places its strips again, so a hidden strip gives its room back.
void StatusStrip::setShown(bool shown) {
  if (!exists()) return;
  d_->shown = shown;
  d_->widget->setVisible(shown);
  detail::FrameAccess::impl(*d_->frame).layoutStrips();
}

}  // namespace ui
