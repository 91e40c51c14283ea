// Main window: construction, the message map, colours, pens, the title font,
// the status bars and the layout of the plot.
#include "apps/tracewin/wavix_window.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "apps/tracewin/ui/strings.h"
#include "apps/tracewin/ui/system.h"
#include "apps/tracewin/wavix_app.h"
#include "apps/tracewin/wavix_resources.h"
#include "core/wavix_message.h"
#include "core/wavix_settings.h"
#include "data/kv_utility.h"

// Maps the DisplayColor setting to four colours, which SetDisplayColors reads as background, grid,
// text and trace. CreatePens passes them through rgbFromBgr, so they are written in BGR order. Any
// value outside 0..3 gets the default scheme, which differs from Green only in its darker text
// colour.
ColorScheme WavixColorScheme(int displayColor) {
  switch (displayColor) {
    case 0: return {0xFFFFFF, 0xE0E0E0, 0x606060, 0x000000};  // Monochrome
    case 1: return {0x000000, 0x808080, 0xA0FFA0, 0x00FF00};  // Green
    case 2: return {0x800000, 0x808080, 0xFFFFFF, 0xFFFF00};  // Blue
    case 3: return {0x000080, 0x808080, 0xA0C0FF, 0xFFFFFF};  // Brown
    default: return {0x000000, 0x808080, 0x008000, 0x00FF00};
  }
}

namespace {

// An error while the window is made: it ends the program.
void CreationFailed(const char* text) { WavixHostMessage(2, 1, 1, text); }

}  // namespace

// The frame is built at once, so the string table, menu and accelerators must be ready before
// construction.
CWavixWindow::CWavixWindow() { LoadFrame(); }

// The status bars are members: they go before the frame. What the window's
// destruction left (nothing, normally) goes with the object.
CWavixWindow::~CWavixWindow() {
  // Both free functions null their pointers, so repeating what OnDestroy already did deletes
  // nothing twice.
  FreePlotPoints();
  FreeVerticalArrays();
}

// The title is string kWavixResourceId, and the menu and keys come from the resource tables.
// PreCreateWindow fills in the position and size before create uses the spec.
void CWavixWindow::LoadFrame() {
  ui::FrameSpec spec;
  spec.title = ui::text(kWavixResourceId);
  spec.menu = WavixMenu();
  spec.accelerators = WavixAccelerators();
  PreCreateWindow(spec);
  create(spec);
}

// Places the window 10 pixels in from the top left, 20 pixels narrower and 45 pixels shorter than
// the screen.
void CWavixWindow::PreCreateWindow(ui::FrameSpec& spec) {
  spec.x = 10;
  spec.y = 10;
  spec.width = WavixLimits.ScreenWidth - 20;
  spec.height = WavixLimits.ScreenHeight - 45;
}

// --- message map -----------------------------------------------------------------

bool CWavixWindow::onCreate() { return OnCreate() == 0; }

// The size arguments are dropped: ComputeLayout reads the client size again itself.
void CWavixWindow::onSize(int cx, int cy) { OnSize(0, cx, cy); }

void CWavixWindow::onPaint(ui::Surface& dc) { OnPaint(dc); }

void CWavixWindow::onDestroy() { OnDestroy(); }

void CWavixWindow::onSizeMoveBegin() { OnEnterSizeMove(); }

void CWavixWindow::onSizeMoveEnd() { OnExitSizeMove(); }

// Both syntax help ids open the same help. Ids that are not listed, including the bar ids, are
// ignored.
void CWavixWindow::onCommand(int id) {
  switch (id) {
    case kCmdRun: OnRun(); break;
    case kCmdStop: OnStop(); break;
    case kCmdExit: OnExit(); break;
    case kCmdOpenIni: OnOpenIni(); break;
    case kCmdEditIni: OnEditIni(); break;
    case kCmdRefreshIni: OnRefreshIni(); break;
    case kCmdIniSyntaxHelpAlt: OnIniSyntaxHelp(); break;
    case kCmdWavixHelp: OnWavixHelp(); break;
    case kCmdIniSyntaxHelp: OnIniSyntaxHelp(); break;
    case kCmdAbout: OnAbout(); break;
    case kCmdClipping: OnClipping(); break;
    case kCmdAutoDc: OnAutoDc(); break;
    case kCmdTriggerLatch: OnTriggerLatch(); break;
    case kCmdResetDcOffset: OnResetDcOffset(); break;
    case kCmdViewStatusBar: OnViewStatusBar(); break;
    default: break;
  }
}

// --- creation and destruction ----------------------------------------------------

int CWavixWindow::OnCreate() {
  // Any -1 return makes onCreate report failure after CreationFailed has sent its message. The
  // message bar exists only when serial or equipment display is on; later code checks
  // msgPaneBar.exists() before using it.
  const WavixSettingsStruct& s = WavixSettings;
  if (s.DisplaySerial == 1 || s.DisplayEquip == 1) {
    if (!msgPaneBar.create(*this, kMsgPaneBarId) ||
        !msgPaneBar.setIndicators({0, kIndicatorMsgEnd})) {
      CreationFailed("Status bar 2 creation failed.");
      return -1;
    }
    // Pane 0 stretches from 600 pixels; pane 1 is a zero-width, disabled end marker.
    msgPaneBar.setPane(0, 0, ui::kPaneStretch, 600);
    msgPaneBar.setPaneText(0, "MsgPane: Equip and NMEA info");
    msgPaneBar.setPane(1, kIndicatorMsgEnd, ui::kPaneDisabled | ui::kPanePopOut | ui::kPaneNoBorder, 0);
    msgPaneBar.setPaneText(1, "Dummy");
  }
  if (!statusBar.create(*this, kMainStatusBarId) ||
      !statusBar.setIndicators({0, kIndicatorCoordinates, kIndicatorInfo, kIndicatorMainEnd})) {
    CreationFailed("Status bar creation failed.");
    return -1;
  }
  // The prompt pane keeps the separator's width and its missing border but
  // does not stretch.
  statusBar.setPane(0, 0, ui::kPaneNoBorder, statusBar.pane(0).width);
  // Pane 1 shows the coordinates at 120 pixels. Pane 2 is the information pane that
  // UpdateStatusText rewrites, and pane 3 is the zero-width end marker.
  statusBar.setPane(1, kIndicatorCoordinates, ui::kPaneNormal, 120);
  statusBar.setPaneText(1, "( , )");
  statusBar.setPane(2, kIndicatorInfo, ui::kPaneStretch, 400);
  statusBar.setPaneText(2, "Wavix info");
  statusBar.setPane(3, kIndicatorMainEnd, ui::kPaneDisabled | ui::kPanePopOut | ui::kPaneNoBorder, 0);
  statusBar.setPaneText(3, "Dummy");

  // Colours go first, because CreatePens builds its pens from the colour fields.
  SetDisplayColors();
  CreatePens();
  {
    ui::Surface dc = clientSurface();
    // Font height bounds of 2 and 20 points at the vertical DPI, in integer arithmetic: at 96 DPI,
    // 96*2/72 = 2 and 96*20/72 = 26.
    const int d = dc.dpiY();
    minFontHeight = d * 2 / 72;
    maxFontHeight = d * 20 / 72;
  }
  // Normal weight, fixed-pitch modern face. The height stays 0 until ComputeLayout calls
  // SetFontHeight, which builds the font.
  titleLogFont = LogFont{};
  titleLogFont.lfWeight = 400;
  titleLogFont.lfPitchAndFamily = kFixedPitch | kFamilyModern;
  KvStrCopy(titleLogFont.lfFaceName, "CourierNew", sizeof titleLogFont.lfFaceName);
  // Empty point arrays make the first EnsurePlotPoints allocate.
  pointCapacity = 0;
  newPoints = nullptr;
  oldPoints = nullptr;
  // Sized by traceCapacity, and needed before ComputeLayout, which writes baseline, minY and maxY.
  if (!AllocVerticalArrays()) {
    CreationFailed("Could not allocate vertical position arrays.");
    return -1;
  }
  // Hidden before the layout, so GetPlotArea does not subtract the bar's height.
  if (s.StatusBarOn == 0) statusBar.setShown(false);
  // Fails only when the plot point arrays cannot be allocated.
  if (!ComputeLayout()) return -1;
  // 3 sets both scroll bars; ComputeLayout had already set the horizontal one.
  SetScrollRanges(3);
  ctrlDown = 0;
  UpdateTitle();
  UpdateStatusText();
  WavixHostMessage(0, 0, 0, "Beginning Tracewin.");
  return 0;
}

void CWavixWindow::OnSize(int, int, int) { ComputeLayout(); }

// Pens, the font and the arrays are released here; the destructor's second free of the arrays
// finds null pointers.
void CWavixWindow::OnDestroy() {
  DeletePens();
  DeleteTitleFont();
  FreePlotPoints();
  FreeVerticalArrays();
}

// --- colours, pens and the title font ---------------------------------------------

void CWavixWindow::SetDisplayColors() {
  const ColorScheme c = WavixColorScheme(WavixSettings.DisplayColor);
  backgroundColor = c.background;
  gridColor = c.grid;
  textColor = c.text;
  traceColor = c.trace;
}

void CWavixWindow::CreatePens() {
  backgroundPen = std::make_unique<ui::Pen>(ui::Pen{ui::rgbFromBgr(backgroundColor)});
  gridPen = std::make_unique<ui::Pen>(ui::Pen{ui::rgbFromBgr(gridColor)});
  tracePen = std::make_unique<ui::Pen>(ui::Pen{ui::rgbFromBgr(traceColor)});
}

void CWavixWindow::DeletePens() {
  backgroundPen.reset();
  gridPen.reset();
  tracePen.reset();
}

// Used when the colour setting changes: old pens go first, then the new scheme is read, then new
// pens are built.
void CWavixWindow::ResetColors() {
  DeletePens();
  SetDisplayColors();
  CreatePens();
}

// A stored height of 12 becomes -12, and charHeight is then 12. The fields are then read back from
// the font that was made, so lfHeight ends up positive again, and SetFontHeight compares against
// that.
void CWavixWindow::CreateTitleFont() {
  if (titleFont) DeleteTitleFont();
  LogFont& f = titleLogFont;
  // A negative height asks for the characters' height, not the cell's.
  if (f.lfHeight > 0) f.lfHeight = -f.lfHeight;
  ui::FontSpec spec;
  spec.charHeight = -f.lfHeight;
  spec.width = f.lfWidth;
  spec.weight = f.lfWeight;
  // The low two bits hold the pitch and the high nibble holds the family.
  spec.fixedPitch = (f.lfPitchAndFamily & 0x03) == kFixedPitch;
  spec.modern = (f.lfPitchAndFamily & 0xF0) == kFamilyModern;
  spec.face = f.lfFaceName;
  titleFont = std::make_unique<ui::Font>(spec);
  // The description read back from the font made.
  const ui::FontSpec& made = titleFont->spec();
  f.lfHeight = made.charHeight;
  f.lfWidth = made.width;
  f.lfWeight = made.weight;
}

void CWavixWindow::DeleteTitleFont() { titleFont.reset(); }

int CWavixWindow::SetFontHeight(int h) {
  // The upper bound is never below the lower one, as std::clamp requires. An unchanged height
  // returns 0 without rebuilding; a width of 0 leaves the width to the font.
  h = std::clamp(h, minFontHeight, std::max(minFontHeight, maxFontHeight));
  if (h == titleLogFont.lfHeight) return 0;
  titleLogFont.lfWidth = 0;
  titleLogFont.lfHeight = h;
  CreateTitleFont();
  ui::Surface dc = clientSurface();
  MeasureFont(dc);
  MeasureTitles(dc);
  return 1;
}

// Line height is the character height plus the extra leading, measured with the title font when it
// exists.
void CWavixWindow::MeasureFont(ui::Surface& dc) {
  if (titleFont) dc.use(*titleFont);
  const ui::TextSize t = dc.textSize();
  lineHeight = t.height + t.extraLeading;
}

// The widest trace title in pixels, or 0 when there are no titles. At most traceCapacity titles
// are measured.
int CWavixWindow::MeasureTitles(ui::Surface& dc) {
  if (titleFont) dc.use(*titleFont);
  int widest = 0;
  const int traces = std::min(WavixLayout.Ntraces, theApp.traceCapacity);
  for (int t = 0; t < traces && theApp.traceTitle; ++t)
    widest = std::max(widest, dc.textWidth(theApp.traceTitle[t]));
  maxTitleWidth = widest;
  return maxTitleWidth;
}

// --- arrays --------------------------------------------------------------------------

int CWavixWindow::AllocVerticalArrays() {
  const int n = theApp.traceCapacity;
  // Zero-filled, and allocated only while null, so existing arrays are kept. Returns 1 only when
  // all three exist.
  if (!baseline) baseline = new (std::nothrow) int[n]();
  if (!minY) minY = new (std::nothrow) int[n]();
  if (!maxY) maxY = new (std::nothrow) int[n]();
  return baseline && minY && maxY ? 1 : 0;
}

void CWavixWindow::FreeVerticalArrays() {
  delete[] baseline;
  baseline = nullptr;
  delete[] minY;
  minY = nullptr;
  delete[] maxY;
  maxY = nullptr;
}

int CWavixWindow::EnsurePlotPoints() {
  const int needed = theApp.totalPoints;
  // Arrays are reallocated only when they are too small or missing, with at least one point each,
  // so a totalPoints of 0 still gives valid arrays.
  if (pointCapacity < needed || !newPoints || !oldPoints) {
    FreePlotPoints();
    pointCapacity = 0;
    // Zeroed: the first drawing takes the "old" points from these.
    newPoints = new (std::nothrow) ui::Pt[std::max(needed, 1)]();
    oldPoints = new (std::nothrow) ui::Pt[std::max(needed, 1)]();
    if (!newPoints || !oldPoints) {
      FreePlotPoints();
      WavixHostMessage(2, 1, 1, "Can not allocate plot buffers.");
      return 0;
    }
    // The capacity counts only once both arrays are there, so that a later
    // layout tries again instead of drawing into missing arrays.
    pointCapacity = std::max(needed, 1);
  }
  return 1;
}

void CWavixWindow::FreePlotPoints() {
  delete[] newPoints;
  newPoints = nullptr;
  delete[] oldPoints;
  oldPoints = nullptr;
}

// --- layout ------------------------------------------------------------------------

void CWavixWindow::GetPlotArea(int& height, int& width) {
  // The plot area is the client area minus each status bar that is shown; the message bar counts
  // only when it is enabled and was created.
  const ui::Size client = clientSize();
  width = client.width;
  height = client.height;
  if (statusBar.isShown()) height -= statusBar.height();
  const WavixSettingsStruct& s = WavixSettings;
  if ((s.DisplaySerial == 1 || s.DisplayEquip == 1) && msgPaneBar.exists() && msgPaneBar.isShown())
    height -= msgPaneBar.height();
}

// which selects 0 for horizontal, 1 for vertical, or 3 for both. Vertical covers traces
// 0..Ntraces-1 with a page of DisplayNtraces; horizontal covers samples with a page of plotWidth.
void CWavixWindow::SetScrollRanges(int which) {
  const WavixSettingsStruct& s = WavixSettings;
  if (which == 1 || which == 3)
    setScrollState(ui::Axis::Vertical,
                   ui::ScrollState{0, WavixLayout.Ntraces - 1, s.DisplayNtraces, s.DisplayFirstTrace});
  if (which == 0 || which == 3)
    setScrollState(ui::Axis::Horizontal,
                   ui::ScrollState{0, theApp.pointsPerTrace - 1, plotWidth, s.DisplayFirstSample});
}

int CWavixWindow::ComputeLayout() {
  WavixSettingsStruct& s = WavixSettings;
  int h = 0, w = 0;
  GetPlotArea(h, w);
  // A horizontal bar whose range fits in its page still takes its height.
  const ui::ScrollState bar = scrollState(ui::Axis::Horizontal);
  const int hsb = bar.page >= bar.hi ? ui::scrollBarThickness() : 0;
  // Example: h=630 with hsb=0 gives a=600. Ten traces shown give a spacing of 60 and half of 30,
  // and baseline[0]=(600-600+0)/2+30+15=45, then 105, 165 and so on.
  const int a = h - hsb - 30;
  const int shown = s.DisplayNtraces > 0 ? s.DisplayNtraces : 1;
  traceSpacing = static_cast<int>(static_cast<double>(a) / shown);
  const int half = traceSpacing / 2;
  // The font aims at half a trace's spacing. maxTitleWidth is measured again only if the height
  // changed, so plotLeft otherwise keeps the earlier measurement.
  SetFontHeight(half);
  plotLeft = maxTitleWidth + 20;
  plotRight = w - 10;
  plotWidth = std::max(1, plotRight - plotLeft);
  rulerTop = 5;
  rulerBottom = h - 5;
  const int traces = std::min(WavixLayout.Ntraces, theApp.traceCapacity);
  if (baseline && traces > 0) {
    baseline[0] = (a - traceSpacing * shown + hsb) / 2 + half + 15;
    for (int i = 1; i < traces; ++i) baseline[i] = baseline[i - 1] + traceSpacing;
  }
  SetClipLimits(h, half);
  if (!EnsurePlotPoints()) return 0;
  // Keeps a full page of samples in range: with 1000 points and plotWidth 400, the first sample
  // shown is at most 599.
  s.DisplayFirstSample =
      std::min(s.DisplayFirstSample, std::max(0, theApp.pointsPerTrace - plotWidth - 1));
  SetScrollRanges(0);
  // Requests a full redraw without erasing the background.
  theApp.fullRedraw = 1;
  invalidate(false);
  return 1;
}

// With clipping on, each trace stays within half a spacing of its baseline: baseline 45 and half
// 30 give 15..75. With clipping off, any trace may use the whole plot height.
void CWavixWindow::SetClipLimits(int height, int half) {
  if (!baseline || !minY || !maxY) return;
  const int traces = std::min(WavixLayout.Ntraces, theApp.traceCapacity);
  for (int i = 0; i < traces; ++i) {
    if (WavixSettings.DisplayClipping == 1) {
      minY[i] = baseline[i] - half;
      maxY[i] = baseline[i] + half;
    } else {
      minY[i] = 0;
      maxY[i] = height - 1;
    }
  }
}
