#pragma once
#include <QApplication>

namespace ds {

/// The Qt application under TApplication: no exception crosses its event delivery; what a
/// handler lets out goes to the default error display.
class TQtApplication : public QApplication {
 public:
  /// argc/argv must outlive this object.
  TQtApplication(int& argc, char** argv);
  /// Delivers the event, catching what its handler lets out.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ds
