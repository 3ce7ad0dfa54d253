#pragma once
#include <QApplication>

namespace ds {

/// The Qt application under TApplication: no exception crosses its event delivery; what a
/// handler lets out goes to the default error display. While a server call blocks the GUI
/// thread, the pointer shows the wait cursor.
class TQtApplication : public QApplication {
 public:
  /// argc/argv must outlive this object.
  TQtApplication(int& argc, char** argv);
  /// Stops showing the wait cursor for server calls.
  ~TQtApplication() override;
  /// Delivers the event, catching what its handler lets out.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ds
