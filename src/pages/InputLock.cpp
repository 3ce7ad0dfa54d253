/*
 * Holds back user input across the application through an event filter on the application object,
 * which sees events before their targets do. An event is dropped only when it is user input and
 * its target widget lies outside both the permitted widget and the active modal dialog, so
 * painting and timers go on.
 */
#include "pages/InputLock.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace ds {

TInputLock::TInputLock(QWidget* allowed) : FAllowed(allowed) {
  if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

TInputLock::~TInputLock() {
  if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool TInputLock::IsUserInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    // QWidget::close sends this event too, so closing from code is refused as well while the lock
    // is held.
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

bool TInputLock::Allows(QObject* target) const {
  auto* widget = qobject_cast<QWidget*>(target);
  if (!widget) return true;  // windows and the application pass input on to their widgets
  // FAllowed becomes null if its widget is destroyed meanwhile; then only a modal dialog's widgets
  // still take input.
  if (FAllowed && (widget == FAllowed || FAllowed->isAncestorOf(widget))) return true;
  // A modal dialog shown meanwhile must stay answerable.
  QWidget* modal = QApplication::activeModalWidget();
  return modal && (widget == modal || modal->isAncestorOf(widget));
}

bool TInputLock::eventFilter(QObject* watched, QEvent* event) {
  if (event && IsUserInput(*event) && !Allows(watched)) {
    // A close event starts out accepted, so without this the window would close although the event
    // was filtered out.
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ds
