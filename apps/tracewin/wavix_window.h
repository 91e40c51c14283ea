// Main window of the windowed program: a frame with a menu, a horizontal and
// a vertical scroll bar, the main status bar, an optional message-pane bar,
// and a plot area in which every shown channel is drawn as a trace around a
// horizontal baseline of its own. This header is the one place that defines
// the class: its members, its message map, its colours, pens and title font,
// its two status bars, the layout of the baselines, the plot rectangle and
// the time rulers, the drawing, the run, the commands, scrolling, keys and
// the texts of the title and the panes.
//
// The window is created once, at start-up, with new; from then on the
// framework layer owns it and deletes it after it is destroyed.
//
// Layout (ComputeLayout), with H and W the plot area (the client area less
// the status bars shown), integer divisions truncating toward zero:
//   hsb = the scroll-bar thickness when the horizontal bar's page (before
//         this layout) reaches its range's end, else 0
//   A = H - hsb - 30; traceSpacing = A / DisplayNtraces; half = spacing / 2
//   title font height = half, held within 2..20 points
//   plotLeft = widest title + 20, plotRight = W - 10, plotWidth >= 1
//   rulerTop = 5, rulerBottom = H - 5
//   baseline[0] = (A - spacing x DisplayNtraces + hsb) / 2 + half + 15, each
//         next one spacing lower (also beyond the traces shown)
//
// Colour schemes ("DisplayColor"), as 0x00BBGGRR values:
//   0 Monochrome  background 0xFFFFFF grid 0xE0E0E0 text 0x606060 trace 0x000000
//   1 Green                  0x000000      0x808080      0xA0FFA0       0x00FF00
//   2 Blue                   0x800000      0x808080      0xFFFFFF       0xFFFF00
//   3 Brown                  0x000080      0x808080      0xA0C0FF       0xFFFFFF
//   other                    0x000000      0x808080      0x008000       0x00FF00
//
// Message map (what reaches which handler):
//   create OnCreate, size OnSize, paint OnPaint, destroy OnDestroy,
//   size/move begin and end OnEnterSizeMove / OnExitSizeMove,
//   close OnClose, scroll bars OnHScroll / OnVScroll, keys OnKeyDown /
//   OnKeyUp, mouse OnMouseMove, timer OnTimer;
//   commands: Run OnRun, Stop OnStop, Exit OnExit, Open OnOpenIni, Edit
//   OnEditIni, Refresh OnRefreshIni, syntax help (both ids)
//   OnIniSyntaxHelp, program help OnWavixHelp, About OnAbout, Clipping
//   OnClipping, Auto DC OnAutoDc, trigger latch OnTriggerLatch, Reset DC
//   OnResetDcOffset, status bar OnViewStatusBar; enabling of the ids
//   32771..32793 OnUpdateCommandUI.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "apps/tracewin/ui/frame.h"
#include "apps/tracewin/ui/status_strip.h"
#include "apps/tracewin/ui/surface.h"
#include "apps/tracewin/ui/types.h"

// A colour as 0x00BBGGRR (the low byte is red).
using ColorRef = std::uint32_t;

// The description of a font: a positive lfHeight is the height of the text
// cell, a negative one the height of the characters; weight 400 is normal.
struct LogFont {
  int lfHeight = 0;
  int lfWidth = 0;
  int lfWeight = 0;
  unsigned char lfPitchAndFamily = 0;  // pitch in the low 2 bits, family in the high nibble
  char lfFaceName[32] = {};
};

inline constexpr unsigned char kFixedPitch = 0x01;
inline constexpr unsigned char kFamilyModern = 0x30;

// The four colours of a "DisplayColor" value.
struct ColorScheme {
  ColorRef background, grid, text, trace;
};
ColorScheme WavixColorScheme(int displayColor);

class CWavixWindow : public ui::Frame {
 public:
  // Builds the frame (LoadFrame): menu, accelerators, title "Traceapp",
  // placed by PreCreateWindow; OnCreate runs within. Whether the window came
  // into being is for the creator to judge (isWindow()).
  CWavixWindow();
  ~CWavixWindow() override;

  void LoadFrame();
  // The window's place: (10, 10), the work area less 20 x 45.
  void PreCreateWindow(ui::FrameSpec& spec);

  // Creation; 0, or -1 (after an error message that ends the program) to
  // refuse the window.
  int OnCreate();
  void OnSize(int type, int cx, int cy);
  // Releases pens, font and arrays.
  void OnDestroy();

  void SetDisplayColors();
  void CreatePens();
  void DeletePens();
  // New pens for the current colour scheme.
  void ResetColors();
  void CreateTitleFont();
  void DeleteTitleFont();
  // 1 when the font was made again at the height h (held within
  // minFontHeight..maxFontHeight), 0 when the height is unchanged.
  int SetFontHeight(int h);
  void MeasureFont(ui::Surface& dc);
  // The widest title of the display traces, into maxTitleWidth.
  int MeasureTitles(ui::Surface& dc);
  int AllocVerticalArrays();
  void FreeVerticalArrays();
  // 1 when both point arrays hold totalPoints points (they only grow), 0
  // after "Can not allocate plot buffers." (2, 1, 1).
  int EnsurePlotPoints();
  void FreePlotPoints();
  // The client area less the status bars shown.
  void GetPlotArea(int& height, int& width);
  // 0 horizontal, 1 vertical, 3 both.
  void SetScrollRanges(int which);
  // 1, or 0 when the point arrays are missing.
  int ComputeLayout();
  // minY and maxY of every trace position: the band of half the spacing
  // around its baseline with "DisplayClipping" On, else the plot area.
  void SetClipLimits(int height, int half);

  // The run.
  void OnRun();
  void OnStop();
  void OnTimer(int id);

  // Commands.
  void OnUpdateCommandUI(int id, ui::CommandState& state);
  void OnClose();
  void OnExit();
  // A stop request: what Stop and then Exit do, without a box or a question.
  void OnStopRequest();
  int ConfirmEditorClosed(int process);
  void OnEditIni();
  void OnWavixHelp();
  void OnIniSyntaxHelp();
  void OnOpenIni();
  void OnRefreshIni();
  // Loads the settings file at path and applies it to the window (Open and
  // Refresh).
  void RefreshIniFrom(const std::string& path);
  int ApplyNewSettings();
  void OnClipping();
  void OnAutoDc();
  void OnTriggerLatch();
  void OnViewStatusBar();
  // Shows or hides the main status bar by "StatusBarOn", lays out again.
  void ApplyStatusBarSetting();
  void OnAbout();

  // Drawing.
  void DrawBackground(ui::Surface& dc);
  void DrawTraceTitles(ui::Surface& dc);
  void DrawTimeRulers(ui::Surface& dc);
  void DrawBaselines(ui::Surface& dc);
  void ComputeTracePoints(int n);
  void DrawTraces(ui::Surface& dc);
  void OnPaint(ui::Surface& dc);
  int OnEnterSizeMove();
  int OnExitSizeMove();

  // Scrolling, keys, mouse and texts.
  void OnHScroll(ui::ScrollAction code, int position);
  void OnVScroll(ui::ScrollAction code, int position);
  void OnKeyDown(const ui::KeyPress& key);
  void OnKeyUp(const ui::KeyPress& key);
  void OnMouseMove(ui::Pt point);
  void OnResetDcOffset();
  void UpdateStatusText();
  void UpdateTitle();
  void RefreshDisplay();

  ColorRef backgroundColor = 0, gridColor = 0, textColor = 0, traceColor = 0;
  std::unique_ptr<ui::Pen> backgroundPen, gridPen, tracePen;
  LogFont titleLogFont;                 // lfHeight kept positive
  std::unique_ptr<ui::Font> titleFont;  // made from titleLogFont
  int minFontHeight = 0, maxFontHeight = 0;  // 2 and 20 points, in pixels
  int lineHeight = 0;      // title font: cell height plus external leading
  int maxTitleWidth = 0;   // widest title in the title font
  int plotLeft = 0, plotRight = 0, plotWidth = 0;
  int traceSpacing = 0;    // between neighbouring baselines
  int rulerTop = 0, rulerBottom = 0;
  int* baseline = nullptr;  // per trace position (0 = the topmost shown): its y
  int* minY = nullptr;      // smallest and largest y a point at that position may take
  int* maxY = nullptr;
  int pointCapacity = 0;    // points each point array holds
  ui::Pt* newPoints = nullptr;  // the polylines drawn last
  ui::Pt* oldPoints = nullptr;  // the ones drawn before them
  int helpProcess = 0;          // the editor started on a help text (its process id), or 0
  int iniEditorProcess = 0;     // the editor started on the settings file, or 0
  int tickCount = 0;            // timer ticks since the last PC-time update
  ui::StatusStrip msgPaneBar;   // the message pane, made only with serial or equipment display
  ui::StatusStrip statusBar;    // the main status bar
  int ctrlDown = 0;      // a Ctrl key is held
  int inSizeMove = 0;    // the user is sizing or moving the window
  int paintPending = 0;  // a paint was put off while sizing or moving

 protected:
  // The message map.
  bool onCreate() override;
  void onSize(int cx, int cy) override;
  void onPaint(ui::Surface& dc) override;
  void onDestroy() override;
  void onSizeMoveBegin() override;
  void onSizeMoveEnd() override;
  void onClose() override;
  void onCommandState(int id, ui::CommandState& state) override;
  void onTimer(int id) override;
  void onKeyDown(const ui::KeyPress& key) override;
  void onKeyUp(const ui::KeyPress& key) override;
  void onMouseMove(ui::Pt point) override;
  void onScroll(ui::Axis axis, ui::ScrollAction action, int pos) override;
  void onCommand(int id) override;
};
