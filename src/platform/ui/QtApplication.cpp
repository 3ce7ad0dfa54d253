#include "platform/ui/QtApplication.h"

#include <exception>

#include "platform/dbx/DBXWaitScope.h"
#include "platform/ui/Application.h"
#include "platform/ui/LocaleFormatSettings.h"

namespace ds {

TQtApplication::TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Only the main form's close ends the loop, never a dialog closing before it shows.
  setQuitOnLastWindowClosed(false);
  // Numbers, dates and times as the desktop's locale writes them.
  TFormatSettings::SetDefault(LocaleFormatSettings(QLocale::system()));
  // The window cannot answer while a call blocks it: say so with the pointer. The scope
  // that tells us ends on every path, so the cursor always comes back.
  TDBXWaitScope::SetHandler([](bool waiting) {
    if (waiting)
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QGuiApplication::restoreOverrideCursor();
  });
}

TQtApplication::~TQtApplication() { TDBXWaitScope::SetHandler(nullptr); }

bool TQtApplication::notify(QObject* receiver, QEvent* event) {
  try {
    const bool handled = QApplication::notify(receiver, event);
    if (TApplication* app = TApplication::Instance()) app->AfterEvent(receiver, event);
    return handled;
  } catch (...) {
    TApplication::HandleException(std::current_exception());
    return false;
  }
}

}  // namespace ds
