// Dialogs of the framework layer: the standard hook over Qt's modal dialogs
// and the logging hook for black-box tests.
#include "apps/tracewin/ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/tracewin/ui/app.h"
#include "apps/tracewin/ui/ui_internal.h"
#include "platform/stop.h"

namespace ui {
namespace {

QString fromBytes(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The main frame's window, so that a box sits over it.
QWidget* owner() {
  App* app = App::current();
  if (!app || !app->mainFrame() || !app->mainFrame()->isWindow()) return nullptr;
  return detail::FrameAccess::impl(*app->mainFrame()).window;
}

class QtDialogs final : public DialogHook {
 public:
  void showOk(const std::string& text) override {
    QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                    fromBytes(text), QMessageBox::Ok, owner());
    box.exec();
  }
  bool askYesNo(const std::string& text) override {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    fromBytes(text), QMessageBox::Yes | QMessageBox::No, owner());
    return box.exec() == QMessageBox::Yes;
  }
  std::optional<std::string> chooseFileToOpen(const std::vector<FileFilter>& filters) override {
    QStringList list;
    for (const auto& f : filters) {
      // Qt reads the patterns from the parentheses; "*.*" would ask for a dot.
      QString label = fromBytes(f.label);
      const int paren = label.indexOf(QLatin1Char('('));
      if (paren > 0) label = label.left(paren).trimmed();
      const QString pattern = f.pattern == "*.*" ? QStringLiteral("*") : fromBytes(f.pattern);
      list << QStringLiteral("%1 (%2)").arg(label, pattern);
    }
    QFileDialog dialog(owner());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(list);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
  }
  void beepInfo() override { QApplication::beep(); }
};

class LoggingDialogs final : public DialogHook {
 public:
  void showOk(const std::string& text) override { line("BOX", text); }
  bool askYesNo(const std::string& text) override {
    line("ASK", text);
    return false;
  }
  std::optional<std::string> chooseFileToOpen(const std::vector<FileFilter>&) override {
    line("FILE", "");
    return std::nullopt;
  }
  void beepInfo() override { line("BEEP", ""); }

 private:
  // One line per box: a line feed in the text is written as "\n".
  static void line(const char* kind, const std::string& text) {
    std::string out = kind;
    if (!text.empty()) out += ": ";
    for (char c : text) {
      if (c == '\n') out += "\\n";
      else out += c;
    }
    out += '\n';
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
  }
};

QtDialogs gQt;
LoggingDialogs gLogging;
DialogHook* gHook = nullptr;

}  // namespace

void setDialogHook(DialogHook* hook) { gHook = hook; }

DialogHook& dialogHook() { return gHook ? *gHook : gQt; }

DialogHook& loggingDialogs() { return gLogging; }

bool dialogsFromEnvironment(std::string* error) {
  const char* value = std::getenv("TARLOK_DIALOGS");
  if (!value || !*value) return true;
  if (std::strcmp(value, "log") == 0) {
    setDialogHook(&loggingDialogs());
    return true;
  }
  if (error) *error = std::string("TARLOK_DIALOGS: expected log: \"") + value + "\"";
  return false;
}

// A box may run an event loop of its own until it is answered: a frame that
// ends meanwhile stays until the box has returned.
void showOk(const std::string& text) {
  if (pl::StopRequested()) return;
  detail::NestedLoop open;
  dialogHook().showOk(text);
}
bool askYesNo(const std::string& text) {
  if (pl::StopRequested()) return false;
  detail::NestedLoop open;
  return dialogHook().askYesNo(text);
}
std::optional<std::string> chooseFileToOpen(const std::vector<FileFilter>& filters) {
  if (pl::StopRequested()) return std::nullopt;
  detail::NestedLoop open;
  return dialogHook().chooseFileToOpen(filters);
}
void beepInfo() { dialogHook().beepInfo(); }

namespace detail {

void endOpenBoxes() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QDialog*>(w); box && box->isVisible()) box->reject();
}

}  // namespace detail

}  // namespace ui
