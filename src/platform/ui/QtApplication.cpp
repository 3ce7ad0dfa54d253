#include "platform/ui/QtApplication.h"

#include <exception>

#include "platform/ui/Application.h"

namespace ds {

TQtApplication::TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Only the main form's close ends the loop, never a dialog closing before it shows.
  setQuitOnLastWindowClosed(false);
}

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
