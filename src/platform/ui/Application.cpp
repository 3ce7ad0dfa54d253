/*
 * Runs the life of a Qt program: sets up the application object, shows the main form, runs the
 * event loop and tears the owned objects down in order. The loop ends through Terminate or when
 * AfterEvent sees the main form accept a close. Exceptions caught by Guard go through
 * HandleException to ShowException, which hands the text to the dialog service.
 */
#include "platform/ui/Application.h"

#include <QCloseEvent>
#include <QWindow>
#include <QtGlobal>

#include "platform/sys/Exceptions.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/ExceptionText.h"
#include "platform/ui/QtApplication.h"

namespace ds {
namespace {

TApplication* GInstance = nullptr;

}  // namespace

TApplication::TApplication(int& argc, char** argv) {
  if (!QCoreApplication::instance()) FQt = std::make_unique<TQtApplication>(argc, argv);
  // Closing the last window must not end the loop, since AfterEvent decides that from the main
  // form alone.
  if (auto* qt = qobject_cast<QApplication*>(QCoreApplication::instance()))
    qt->setQuitOnLastWindowClosed(false);
  // Remembers the instance that was current, so that the destructor can restore it.
  FPrevious = GInstance;
  GInstance = this;
}

TApplication::~TApplication() {
  // Last created first: the container goes before the forms whose data sources use it.
  while (!FOwned.empty()) FOwned.pop_back();
  FMainForm = nullptr;
  if (GInstance == this) GInstance = FPrevious;
  // The Qt application goes last because widgets must not outlive it.
  FQt.reset();
}

TApplication* TApplication::Instance() { return GInstance; }

void TApplication::AdoptMainForm(QWidget* widget) {
  if (!FMainForm && widget && widget->isWindow()) FMainForm = widget;
}

int TApplication::Run() {
  if (FTerminated || !FMainForm) return FExitCode;
  FMainForm->show();
  if (FTerminated) {
    // Terminated from the show handler: the form never came on screen.
    FMainForm->hide();
    // Clears what Terminate set, so that a later show of the form is not suppressed.
    FMainForm->setAttribute(Qt::WA_DontShowOnScreen, false);
    return FExitCode;
  }
  FRunning = true;
  const int code = QApplication::exec();
  FRunning = false;
  // A code given to Terminate takes precedence over the one the loop returns.
  if (!FTerminated) FExitCode = code;
  return FExitCode;
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Terminate(int exitCode) {
  FTerminated = true;
  FExitCode = exitCode;
  if (FRunning) {
    // Only a running loop can be told to exit; before that, FTerminated makes Run return early.
    QCoreApplication::exit(exitCode);
  } else if (FMainForm && !(FMainForm->windowHandle() && FMainForm->windowHandle()->isVisible())) {
    // Called before the loop runs (e.g. from the main form's show handler, while the form
    // is shown but not yet mapped): keep it from being mapped when its show completes.
    FMainForm->setAttribute(Qt::WA_DontShowOnScreen);
  }
}

// A close that the form's handler refused is not accepted, so the loop goes on.
void TApplication::AfterEvent(QObject* receiver, QEvent* event) {
  if (FRunning && receiver == FMainForm && event->type() == QEvent::Close && event->isAccepted())
    QCoreApplication::exit(FExitCode);
}

// The EAbort handler must stay ahead of the std::exception one, which would catch it too and
// display it.
void TApplication::ShowException(std::exception_ptr error) {
  std::string message;
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown exception";
  }
  DialogService().ShowException(ApplicationTitle(), ExceptionDisplayText(message));
}

// Being noexcept, it must let nothing out, or the program would terminate; hence the catch-all
// around the display.
void TApplication::HandleException(std::exception_ptr error) noexcept {
  try {
    ShowException(error);
  } catch (const std::exception& e) {
    qWarning("The error display failed: %s", e.what());
  } catch (...) {
    qWarning("The error display failed");
  }
}

void TApplication::Guard(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

TApplication& Application() {
  if (!GInstance) throw EInvalidOperation("There is no application object");
  return *GInstance;
}

std::string ApplicationTitle() { return GInstance ? GInstance->Title() : std::string(); }

}  // namespace ds
