// Scripted keys of the framework layer: the script's keys typed into the main
// frame at their times.
#include "apps/tracewin/ui/scripted_keys.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include "apps/tracewin/ui/app.h"
#include "apps/tracewin/ui/ui_internal.h"

namespace ui {
namespace {

using detail::TimerMode;

// The owner of the scripted keys' entry in the timer table.
const char gKeyFeed = 0;
// Paired with the address of gKeyFeed as owner, this id names the scripted keys' single entry in
// the timer table.
constexpr int kKeyFeedId = 0;
// A QPointer reads null once the QTimer is deleted, for instance together with the application
// object that is its parent, so arm() then builds a new one.
QPointer<QTimer> gRealFeed;  // under the real clock
// Set by startScriptedKeys and cleared by stopScriptedKeys; deliverDue and arm check it so that a
// stop between keys ends delivery.
bool gFeeding = false;

// Declared ahead because deliverDue calls arm, and arm installs actions that call deliverDue.
void arm();

bool mainFrameLives() {
  App* app = App::current();
  return app && app->mainFrame() && app->mainFrame()->isWindow();
}

// Types one key into the frame; stops early when a key ends the frame.
void type(Frame& frame, const pl::ScriptedKey& scripted) {
  const KeyPress press = scriptedKeyPress(scripted);
  KeyPress control;
  control.key = Key::Control;
  control.ctrl = true;
  // A Ctrl key is wrapped in a Control press and release. After each step the frame is checked,
  // since a key's command may have destroyed it.
  if (press.ctrl) frame.keyDown(control);
  if (!frame.isWindow()) return;
  frame.keyDown(press);
  if (!frame.isWindow()) return;
  frame.keyUp(press);
  control.ctrl = false;
  if (press.ctrl && frame.isWindow()) frame.keyUp(control);
}

void deliverDue() {
  // Takes keys while the script gives one, checking gFeeding and the main frame again before each,
  // because a key's command may stop the feed or end the frame. Then it arms for the next key.
  pl::ScriptedKey key{0, 0};
  while (gFeeding && mainFrameLives() && pl::TakeScriptedKey(&key)) type(*App::current()->mainFrame(), key);
  arm();
}

// Sets the timer of the next key, or takes it away after the last one, and
// once the main frame has gone (the program is ending).
void arm() {
  detail::TimerTable& table = detail::timerTable();
  pl::Seconds at = 0;
  // The timer is taken away in three cases: feeding stopped, the main frame is gone, or the script
  // has no further key.
  if (!gFeeding || !mainFrameLives() || !pl::NextScriptedKeyTime(&at)) {
    table.remove(&gKeyFeed, kKeyFeedId);
    if (gRealFeed) gRealFeed->stop();
    return;
  }
  pl::Clock& clock = pl::ActiveClock();
  const pl::Seconds now = clock.Now();
  // Manual timers take precedence over a virtual clock, and a virtual clock over the real one.
  const TimerMode mode = detail::gManualTimers ? TimerMode::Manual
                         : clock.IsVirtual()   ? TimerMode::Virtual
                                               : TimerMode::Real;
  // Any table entry left from another mode is dropped, and a single-shot Qt timer is created on
  // first use.
  if (mode == TimerMode::Real) {
    table.remove(&gKeyFeed, kKeyFeedId);
    if (!gRealFeed) {
      gRealFeed = new QTimer(QCoreApplication::instance());
      gRealFeed->setSingleShot(true);
      gRealFeed->setTimerType(Qt::PreciseTimer);
      QObject::connect(gRealFeed, &QTimer::timeout, [] { deliverDue(); });
    }
    // A wait of 0.0101 s gives 10.1 ms, rounded up to 11 so the key never comes early. A time
    // already past gives 0, and INT_MAX caps the int conversion.
    const double ms = std::ceil(std::max(0.0, at - now) * 1000.0);
    gRealFeed->start(static_cast<int>(std::min(ms, static_cast<double>(INT_MAX))));
    return;
  }
  detail::TimerEntry* e = table.find(&gKeyFeed, kKeyFeedId);
  // A missing entry, or one made under another mode, is replaced. Either way its due time becomes
  // the key's time.
  if (!e || e->mode != mode) e = &table.set(&gKeyFeed, kKeyFeedId, 1000, mode, now);
  e->due = at;
  e->action = [] { deliverDue(); };
  if (mode == TimerMode::Virtual) detail::armVirtualDriver();
}

}  // namespace

void startScriptedKeys() {
  // Does nothing without a script or without a running Qt application.
  if (!pl::KeyScriptActive() || !QCoreApplication::instance()) return;
  gFeeding = true;
  arm();
}

void stopScriptedKeys() {
  // Clearing the flag first makes arm() take the timer away.
  gFeeding = false;
  arm();
}

KeyPress scriptedKeyPress(const pl::ScriptedKey& k) {
  using Cap = pl::ScriptKeyCap;
  KeyPress p;
  p.ctrl = k.ctrl;
  switch (k.cap) {
    case Cap::Up: p.key = Key::Up; break;
    case Cap::Down: p.key = Key::Down; break;
    case Cap::Left: p.key = Key::Left; break;
    case Cap::Right: p.key = Key::Right; break;
    case Cap::PageUp: p.key = Key::PageUp; break;
    case Cap::PageDown: p.key = Key::PageDown; break;
    case Cap::Home: p.key = Key::Home; break;
    case Cap::End: p.key = Key::End; break;
    case Cap::PadPlus:
      p.key = Key::PadPlus;
      p.pcScan = 0x4E;
      break;
    case Cap::PadMinus:
      p.key = Key::PadMinus;
      p.pcScan = 0x4A;
      break;
    case Cap::Function:
      p.key = Key::Function;
      p.function = k.function;
      break;
    case Cap::Character: {
      // A zero character falls back to the key value cast to char.
      const char c = k.character != 0 ? k.character : static_cast<char>(k.key);
      const unsigned char u = static_cast<unsigned char>(c);
      // Letters carry their upper-case form, and shift follows the case: 'a' gives 'A' without
      // shift, 'Q' gives 'Q' with shift.
      if (std::isalpha(u)) {
        p.key = Key::Letter;
        p.letter = static_cast<char>(std::toupper(u));
        p.shift = std::isupper(u) != 0;
        break;
      }
      switch (c) {
        case '-': case '_': p.key = Key::MinusKey; p.pcScan = 0x0C; break;
        case '=': case '+': p.key = Key::PlusKey; p.pcScan = 0x0D; break;
        case ',': case '<': p.key = Key::CommaKey; p.pcScan = 0x33; break;
        case '.': case '>': p.key = Key::PeriodKey; p.pcScan = 0x34; break;
        default: p.key = Key::Other; break;
      }
      // Each shifted character shares its key with the unshifted one: '_' gives MinusKey with
      // shift, '-' gives it without.
      p.shift = c == '_' || c == '+' || c == '<' || c == '>';
      break;
    }
    default: p.key = Key::Other; break;
  }
  return p;
}

}  // namespace ui
