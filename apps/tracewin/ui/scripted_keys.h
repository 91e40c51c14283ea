// Scripted keys of the framework layer: the platform's key script
// (TARLOK_KEYS, platform/console.h) typed into the application's main frame,
// each key at its time on the platform clock, the way a user would type it:
// a key with Ctrl comes between a Control key going down and coming up, an
// accelerator runs its command, any other key reaches onKeyDown and onKeyUp.
//
// The keys are timed as the frame's timers are: by a Qt timer under the real
// clock; under a virtual clock the clock jumps to the next key once the event
// loop is idle (so a stopped program still gets its keys); with manual timers
// (tests) ui::testing::stepTimers delivers them. Once the main frame has gone
// no further key comes.
#pragma once

#include "apps/tracewin/ui/types.h"
#include "platform/console.h"

namespace ui {

// Starts delivering the installed script's keys (nothing without a script);
// runApp calls it once start-up has succeeded.
void startScriptedKeys();
// Stops delivering them (the script itself stays installed).
void stopScriptedKeys();

// The key press a scripted key makes in a window. The main keyboard's
// minus, equals (plus), comma and period keys carry their PC scan codes
// (0x0C, 0x0D, 0x33, 0x34), as the keyboard would give them.
KeyPress scriptedKeyPress(const pl::ScriptedKey& key);

}  // namespace ui
