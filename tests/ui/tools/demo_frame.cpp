// A small program on the framework layer, for the tests that start a real
// process: it opens a frame with a menu, two status strips and a drawing,
// and ends when the frame is closed (the close box, or Ctrl+Q). Should its
// connection to the display break, it prints "display lost" and ends with
// exit code 3.
//
//   demo_frame [--title TEXT] [--ticks N] [--grab FILE] [--args] [--lose-display]
//     --title  the window title (default "Layer demo")
//     --ticks  ends by itself after N ticks of a 250 ms timer
//     --grab   writes a picture of the window to FILE once it is painted
//     --args   prints the command line and the arguments, and ends
//     --lose-display  on X, at the first tick: breaks the connection to the
//              display, then makes an Xlib call that waits for the server's
//              answer, as Qt's own Xlib calls find a connection that broke
// The options are read from the layer's own copy of the arguments; Qt never
// sees them, so "-platform" or "-style" here are just more arguments.
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/tracewin/ui/app.h"
#include "apps/tracewin/ui/frame.h"
#include "apps/tracewin/ui/status_strip.h"
#include "apps/tracewin/ui/strings.h"
#include "apps/tracewin/ui/system.h"
#include "apps/tracewin/ui/testing.h"
#include "platform/clock.h"

// After Qt's headers: Xlib's macros would break them.
#include <X11/Xlib.h>

namespace {

constexpr int kExit = 1;
constexpr int kAbout = 2;
constexpr int kGrab = 3;  // no menu item: posted by the first paint

class DemoFrame : public ui::Frame {
 public:
  int ticksLeft = 0;
  bool loseDisplay = false;
  std::string grab;
  ui::StatusStrip strip;

 protected:
  bool onCreate() override {
    if (!strip.create(*this, ui::kStatusBarId) || !strip.setIndicators({0, 302})) return false;
    strip.setPaneText(1, "( , )");
    return true;
  }
  void onPaint(ui::Surface& s) override {
    const ui::Size c = clientSize();
    s.fillRect(0, 0, c.width, c.height, ui::rgbFromBgr(0x800000));
    s.use(ui::Pen{ui::rgbFromBgr(0x808080)});
    s.moveTo(40, 60);
    s.lineTo(c.width - 20, 60);
    s.use(ui::Pen{ui::rgbFromBgr(0xFFFF00)});
    const ui::Pt wave[] = {{40, 120}, {140, 80}, {240, 160}, {340, 80}, {440, 120}};
    s.polyline(wave, 5);
    s.use(ui::Font(ui::FontSpec{18, 0, 400, true, true, "CourierNew"}));
    s.setTextColour(ui::Rgb{255, 255, 255});
    s.setTransparentText(true);
    s.textAt(10, 10, title());
    if (!grab.empty()) {
      const std::string file = grab;
      grab.clear();
      postCommand(kGrab);  // once this paint is on screen
      grabFile = file;
    }
  }
  void onTimer(int) override {
    if (loseDisplay) {
      loseDisplay = false;
      if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        shutdown(xcb_get_file_descriptor(x11->connection()), SHUT_RDWR);
        XSync(x11->display(), False);
      }
    }
    if (--ticksLeft <= 0) destroy();
  }
  void onCommand(int id) override {
    if (id == kExit) closeNow();
    if (id == kGrab && !grabFile.empty()) {
      ui::testing::saveWindowImage(*this, grabFile);
      grabFile.clear();
    }
  }

 private:
  std::string grabFile;
};

class DemoApp : public ui::App {
 public:
  bool start() override {
    std::string title = "Layer demo", grab;
    int ticks = 0;
    bool loseDisplay = false;
    const auto& a = arguments();
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == "--args") {
        std::printf("command line: %s\n", commandLine().c_str());
        for (const auto& arg : a) std::printf("arg: %s\n", arg.c_str());
        return false;
      }
      if (i + 1 < a.size() && a[i] == "--title") title = a[++i];
      else if (i + 1 < a.size() && a[i] == "--ticks") ticks = std::atoi(a[++i].c_str());
      else if (i + 1 < a.size() && a[i] == "--grab") grab = a[++i];
      else if (a[i] == "--lose-display") loseDisplay = true;
    }
    std::string error;
    if (!pl::ClockFromEnvironment(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    ui::Strings::add(302, "Coordinates");
    ui::Strings::add(ui::kIdleMessageId, "Ctrl+Q to quit");
    ui::FrameSpec spec;
    const ui::Size work = ui::workArea();
    spec.x = 10;
    spec.y = 10;
    spec.width = work.width - 20;
    spec.height = work.height - 45;
    spec.title = title;
    spec.menu = {{kAbout, "&File", "&About...", false}, {kExit, "&File", "E&xit\tCtrl+Q", true}};
    spec.accelerators = {{ui::Accel::ctrlLetter('Q'), kExit}};
    auto* frame = new DemoFrame;
    frame->ticksLeft = ticks;
    frame->grab = grab;
    frame->loseDisplay = loseDisplay;
    if (!frame->create(spec)) return false;
    setMainFrame(frame);
    frame->show();
    frame->renderNow();
    if ((ticks > 0 || loseDisplay) && !frame->startTimer(1, 250)) return false;
    return true;
  }
  int onDisplayLost() override {
    std::printf("display lost\n");
    return 3;
  }
  int finish() override {
    std::printf("ended at %.3f\n", pl::ActiveClock().Now());
    return 0;
  }
};

DemoApp theApp;

}  // namespace

int main(int argc, char** argv) { return ui::runApp(theApp, argc, argv); }
