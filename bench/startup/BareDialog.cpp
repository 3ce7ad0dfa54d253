// The baseline of the start-up benchmark: a bare Qt Widgets program, linked against nothing
// but Qt, that shows one dialog like the login dialog, prints "shown" once the dialog's
// window is exposed, and ends.
#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setWindowTitle("Login");
  auto* layout = new QFormLayout(&dialog);
  for (const char* label : {"User Name", "Password", "DataSnap Server", "DataSnap Port"})
    layout->addRow(label, new QLineEdit(&dialog));
  layout->addRow(new QPushButton("Ok", &dialog), new QPushButton("Cancel", &dialog));
  TExposeProbe probe;
  dialog.winId();  // creates the window, so the probe can watch it before it is shown
  dialog.windowHandle()->installEventFilter(&probe);
  dialog.show();
  return QApplication::exec();
}
