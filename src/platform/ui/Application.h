#pragma once
// The application object: owns the long-lived forms and containers, runs the event loop and
// shows whatever a handler lets out in the default error display.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <QWidget>

class QApplication;

namespace ds {

/// The one application object of the process (wraps QApplication).
class TApplication {
 public:
  /// Creates the Qt application (a TQtApplication) unless one exists already, which is
  /// then used as it is; argc/argv must outlive this object.
  TApplication(int& argc, char** argv);
  /// Destroys the created objects, last created first, then the Qt application if it
  /// created it.
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  /// The live application object, or nullptr.
  static TApplication* Instance();

  /// Caption of the default error display.
  const std::string& Title() const { return FTitle; }
  /// Sets the caption of the default error display.
  void SetTitle(std::string title) { FTitle = std::move(title); }
  /// Whether the main form carries the taskbar button (always so under Qt; kept as set).
  bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
  /// Sets MainFormOnTaskBar.
  void SetMainFormOnTaskBar(bool value) { FMainFormOnTaskBar = value; }

  /// Creates a T owned by the application and stores it in reference. The first top-level
  /// widget created becomes the main form; objects that are not windows never do.
  template <typename T, typename... Args>
  T& CreateForm(T*& reference, Args&&... args) {
    auto object = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = object.get();
    reference = raw;
    FOwned.push_back(std::make_unique<TOwned<T>>(std::move(object)));
    if constexpr (std::is_base_of_v<QWidget, T>) AdoptMainForm(raw);
    return *raw;
  }
  /// The main form, or nullptr before one is created.
  QWidget* MainForm() const { return FMainForm; }

  /// Shows the main form (its show handler runs before it comes on screen), then runs the
  /// event loop until the main form closes or Terminate is called; returns the exit code.
  int Run();
  /// Handles all pending events, then returns.
  void ProcessMessages();
  /// Ends the loop with exitCode (or keeps it from starting, and the main form from
  /// coming on screen, when called before or during Run's first show).
  void Terminate(int exitCode = 0);
  /// True once Terminate has been called.
  bool Terminated() const { return FTerminated; }
  /// The exit code Run returns.
  int ExitCode() const { return FExitCode; }

  /// The default error display for a caught exception: nothing for EAbort, else the
  /// message (full-stop rule applied) through the dialog service, captioned with the title.
  static void ShowException(std::exception_ptr error);
  /// Runs body and shows whatever it throws in the default error display; for slots.
  static void Guard(const std::function<void()>& body);
  /// As ShowException, and a failure of the display itself goes to the Qt warning log.
  static void HandleException(std::exception_ptr error) noexcept;
  /// Called by the Qt application after an event was delivered.
  void AfterEvent(QObject* receiver, QEvent* event);

 private:
  struct TOwnedBase {
    virtual ~TOwnedBase() = default;
  };
  template <typename T>
  struct TOwned : TOwnedBase {
    explicit TOwned(std::unique_ptr<T> object) : Object(std::move(object)) {}
    std::unique_ptr<T> Object;
  };
  void AdoptMainForm(QWidget* widget);

  std::unique_ptr<QApplication> FQt;
  TApplication* FPrevious = nullptr;
  std::vector<std::unique_ptr<TOwnedBase>> FOwned;
  QWidget* FMainForm = nullptr;
  std::string FTitle;
  bool FMainFormOnTaskBar = false;
  bool FTerminated = false;
  bool FRunning = false;
  int FExitCode = 0;
};

/// The live application object; raises EInvalidOperation when there is none.
TApplication& Application();

/// The title of the live application object, or the empty text.
std::string ApplicationTitle();

}  // namespace ds
