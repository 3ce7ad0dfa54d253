#pragma once
// Shared by the start-up benchmark's programs: prints "shown" the first time a dialog's
// window is exposed, then ends the event loop. Header-only so the bare baseline links
// nothing but Qt.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace ds::bench {

class TExposeProbe : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (!FDone && event->type() == QEvent::Expose && window && window->isExposed()) {
      FDone = true;
      std::fputs("shown\n", stdout);
      std::fflush(stdout);
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return false;
  }

 private:
  bool FDone = false;
};

/// Shows the dialog, runs the loop until its window is exposed, returns the loop's code.
inline int ShowAndWait(QDialog& dialog) {
  TExposeProbe probe;
  dialog.winId();  // creates the window, so the probe can watch it before it is shown
  dialog.windowHandle()->installEventFilter(&probe);
  dialog.show();
  return QApplication::exec();
}

}  // namespace ds::bench
