#pragma once
#include <memory>

namespace ds {

class TApplication;
class TDMClientContainer;
class TDMClientImages;
class TFrmLogin;
class TFrmMain;

/// The client's life from start to end: the application object set up, the three
/// long-lived objects created and linked, the message loop run, the connection closed.
class TClientProgram {
 public:
  /// Sets up the application object and creates FrmMain, FrmLogin and DMClientContainer,
  /// in this order, all hidden and linked; nothing connects.
  TClientProgram(int& argc, char** argv);
  ~TClientProgram();
  TClientProgram(const TClientProgram&) = delete;
  TClientProgram& operator=(const TClientProgram&) = delete;

  /// Runs the message loop (the main window's show handler logs in first), then closes the
  /// connection; returns the exit code: 0 after a normal end, 1 when the login was not
  /// confirmed or connecting failed.
  int Run();

  /// The application object.
  TApplication& Application() const { return *FApplication; }
  /// The main window.
  TFrmMain* FrmMain = nullptr;
  /// The login dialog.
  TFrmLogin* FrmLogin = nullptr;
  /// The client data container.
  TDMClientContainer* DMClientContainer = nullptr;
  /// The container's pictures and balloon hint.
  TDMClientImages* DMClientImages = nullptr;

 private:
  std::unique_ptr<TApplication> FApplication;
};

}  // namespace ds
