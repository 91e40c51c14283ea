// String table of the windowed program.
#include "apps/tracewin/ui/strings.h"

#include <map>

namespace ui {
namespace {

std::map<int, std::string>& table() {
  static std::map<int, std::string> t;
  return t;
}

// Texts the framework brings along; the program may replace them.
const char* defaultText(int id) {
  switch (id) {
    case kStatusBarId:
      return "Show or hide the status bar\nToggle Status Bar";
    case kIdleMessageId:
      return "Ready";
    default:
      return nullptr;
  }
}

}  // namespace

void Strings::add(int id, std::string text) { table()[id] = std::move(text); }

bool Strings::has(int id) { return table().count(id) != 0 || defaultText(id) != nullptr; }

void Strings::clear() { table().clear(); }

std::string text(int id) {
  auto it = table().find(id);
  if (it != table().end()) return it->second;
  const char* d = defaultText(id);
  return d ? d : "";
}

std::string promptOf(const std::string& full) { return full.substr(0, full.find('\n')); }

}  // namespace ui
