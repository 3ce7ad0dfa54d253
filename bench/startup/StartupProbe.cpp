/*
 * Filters the application's events for window exposures and drives the host program by window
 * title and object name. eventFilter passes the login window's first exposure to LoginShown and,
 * only after that, the main window's to MainShown; the two flags keep either from running twice.
 * FSinceOk carries the time from the OK press in the one to the report in the other.
 */
#include "StartupProbe.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace ds::bench {
namespace {

// Finds the widget behind a native window, since Expose events are delivered to the QWindow; null
// when no top-level widget owns it.
QWidget* WidgetOf(QWindow* window) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowHandle() == window) return w;
  return nullptr;
}

void SetBox(QWidget& dialog, const char* name, const QString& text) {
  if (auto* box = dialog.findChild<QLineEdit*>(name)) box->setText(text);
}

QString PasswordFromFile() {
  QFile file(qEnvironmentVariable("DS_PROBE_PASSWORD_FILE"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readLine()).trimmed();
}

// Flushed at once: stdout is normally buffered when it goes to a pipe, and the line would reach
// its reader late.
void Report(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

}  // namespace

TStartupProbe::TStartupProbe() : FMode(qgetenv("DS_PROBE_MODE")) { qApp->installEventFilter(this); }

bool TStartupProbe::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Expose) return false;
  auto* window = qobject_cast<QWindow*>(watched);
  // An Expose event also comes when a window stops being visible; isExposed tells the two apart.
  if (!window || !window->isExposed()) return false;
  QWidget* widget = WidgetOf(window);
  if (!widget) return false;
  if (!FLoginSeen && widget->windowTitle() == QLatin1String("Login")) LoginShown(*widget);
  else if (FLoginSeen && !FMainSeen && widget->windowTitle() == QLatin1String("Data Server Client - Demo"))
    MainShown(*widget);
  return false;
}

void TStartupProbe::LoginShown(QWidget& login) {
  FLoginSeen = true;
  Report("shown\n");
  // Pressed from the event loop, not from inside the exposure.
  QTimer::singleShot(0, &login, [this, &login] {
    if (FMode != "login-ok") {
      if (auto* cancel = login.findChild<QPushButton*>("Button2")) cancel->click();
      return;
    }
    SetBox(login, "edUserName", qEnvironmentVariable("DS_PROBE_USER"));
    SetBox(login, "edPassowrd", PasswordFromFile());
    SetBox(login, "edDSServer", qEnvironmentVariable("DS_PROBE_HOST"));
    SetBox(login, "edDSPort", qEnvironmentVariable("DS_PROBE_PORT"));
    // Started before the click, which runs the OK handler synchronously.
    FSinceOk.start();
    if (auto* ok = login.findChild<QPushButton*>("Button1")) ok->click();
  });
}

void TStartupProbe::MainShown(QWidget& main) {
  FMainSeen = true;
  char line[64];
  // Nanoseconds over 1e6 are milliseconds: 1234567 prints as "main 1.235".
  std::snprintf(line, sizeof line, "main %.3f\n", static_cast<double>(FSinceOk.nsecsElapsed()) / 1e6);
  Report(line);
  QTimer::singleShot(0, &main, [&main] { main.close(); });
}

QObject* TStartupProbePlugin::create(const QString& name, const QString& /*key*/) {
  if (name.compare(QLatin1String("dsstartupprobe"), Qt::CaseInsensitive) != 0) return nullptr;
  return new TStartupProbe;  // the application keeps and deletes its generic plugins' objects
}

}  // namespace ds::bench
