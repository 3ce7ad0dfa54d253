#include "platform/ui/QtApplication.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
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

namespace {

// Enter and Return press a focused push or tool button as Space does. Qt does that only for
// a dialog's default buttons; everywhere else they did nothing.
bool PressedByEnter(QObject* receiver, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  auto* button = qobject_cast<QAbstractButton*>(receiver);
  if (!button || !button->isEnabled() || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
    return false;
  if (auto* push = qobject_cast<QPushButton*>(button); push && (push->autoDefault() || push->isDefault()))
    return false;  // Qt presses these itself
  if (!key->isAutoRepeat()) button->animateClick();
  return true;
}

}  // namespace

bool TQtApplication::notify(QObject* receiver, QEvent* event) {
  try {
    if (PressedByEnter(receiver, event)) return true;
    const bool handled = QApplication::notify(receiver, event);
    if (TApplication* app = TApplication::Instance()) app->AfterEvent(receiver, event);
    return handled;
  } catch (...) {
    TApplication::HandleException(std::current_exception());
    return false;
  }
}

}  // namespace ds
