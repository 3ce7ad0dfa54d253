#pragma once
// A Qt generic plugin that the benchmark loads into the unchanged dsclient (through
// QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS): it watches the windows come on screen and
// reports them on stdout, so the product carries no timing hook of its own.
//
//   DS_PROBE_MODE=login     "shown" once the login dialog is exposed, then presses Cancel.
//   DS_PROBE_MODE=login-ok  "shown", then fills the four boxes from DS_PROBE_USER,
//                           DS_PROBE_PASSWORD_FILE, DS_PROBE_HOST and DS_PROBE_PORT, presses
//                           OK and prints "main <ms>" (OK to the main window exposed), then
//                           closes the main window.
#include <QElapsedTimer>
#include <QGenericPlugin>

namespace ds::bench {

/// Watches window exposures of the host program and works its login dialog.
class TStartupProbe : public QObject {
 public:
  /// Installs itself as an event filter on the application.
  TStartupProbe();
  /// Reacts to the first exposure of the login dialog and of the main window.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoginShown(QWidget& login);
  void MainShown(QWidget& main);

  QByteArray FMode;
  bool FLoginSeen = false;
  bool FMainSeen = false;
  QElapsedTimer FSinceOk;
};

/// The plugin's entry: makes the probe for the key "dsstartupprobe".
class TStartupProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "StartupProbe.json")

 public:
  /// The probe (owned by the application's plugin list), or null for another key.
  QObject* create(const QString& name, const QString& key) override;
};

}  // namespace ds::bench
