// The application object: which created object becomes the main form, Run with its show
// handler, Terminate and exit codes, the loop surviving a failing handler, and the order
// in which the created objects are destroyed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <string>
#include <vector>

#include "platform/sys/Exceptions.h"
#include "platform/ui/Application.h"
#include "DialogCallPrinter.h"
#include "platform/ui/RecordingDialogService.h"

namespace ds {
namespace {

// Each test makes a TApplication as a local, creates its objects through CreateForm and then
// drives Run or ProcessMessages. Run blocks until the loop ends, so whatever has to happen inside
// the loop is queued from the main form's show handler with zero timers. Errors that handlers let
// out land in a recording dialog service, where the tests read them back. Destructors add their
// names to this list; it is global because it is read after the objects are gone, and the fixture
// empties it before each test.
std::vector<std::string> GDestroyed;

// A form whose show handler is a replaceable function; it notes whether its window was
// already on screen when the handler ran.
class TTestForm : public QWidget {
 public:
  explicit TTestForm(std::string name = "form") : FName(std::move(name)) {}
  ~TTestForm() override { GDestroyed.push_back(FName); }
  std::function<void(TTestForm&)> OnShow;
  // Starts as true, so a handler that never ran cannot pass for one that ran before the window was
  // on screen.
  bool OnScreenAtShow = true;
  int Shows = 0;

 protected:
  void showEvent(QShowEvent* event) override {
    ++Shows;
    // Measured before the base call and the handler. windowHandle() is null while there is no
    // native window, which counts as not on screen.
    OnScreenAtShow = windowHandle() && windowHandle()->isVisible();
    QWidget::showEvent(event);
    // Nothing is caught here: an exception from the handler leaves showEvent and travels on to the
    // code that shows the form.
    if (OnShow) OnShow(*this);
  }

 private:
  std::string FName;
};

// A non-visual container.
struct TTestContainer {
  ~TTestContainer() { GDestroyed.push_back("container"); }
};

// Members are destroyed in reverse order, so FScope goes before the FDialogs it was given.
class ApplicationObject : public ::testing::Test {
 protected:
  ApplicationObject() : FScope(FDialogs) { GDestroyed.clear(); }
  int FArgc = 0;
  TRecordingDialogService FDialogs;
  TScopedDialogService FScope;
};

TEST_F(ApplicationObject, FirstWindowCreatedIsTheMainFormNeverAContainerAndObjectsDieLastFirst) {
  {
    // The block ends the application's life before the list is read. Created as container, main,
    // login, the objects must be destroyed as login, main, container.
    TApplication app(FArgc, nullptr);
    TTestContainer* container = nullptr;
    TTestForm* main = nullptr;
    TTestForm* login = nullptr;
    app.CreateForm(container);
    // The container came first but is no window, so the place stays free for the next form
    // created.
    EXPECT_EQ(app.MainForm(), nullptr);
    app.CreateForm(main, "main");
    app.CreateForm(login, "login");
    EXPECT_EQ(app.MainForm(), main);
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(login->isVisible());
  }
  EXPECT_EQ(GDestroyed, (std::vector<std::string>{"login", "main", "container"}));
}

TEST_F(ApplicationObject, RunShowsTheMainFormAfterItsShowHandlerAndEndsWhenItCloses) {
  TApplication app(FArgc, nullptr);
  TTestForm* main = nullptr;
  app.CreateForm(main, "main");
  bool shownDuringLoop = false;
  main->OnShow = [&](TTestForm&) {
    // Queued, because the window is not yet on screen while the handler runs. The timer fires once
    // the loop turns, and naming main as context drops the call if the form is destroyed first.
    QTimer::singleShot(0, main, [&] {
      shownDuringLoop = main->windowHandle() && main->windowHandle()->isVisible();
      main->close();
    });
  };
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(main->Shows, 1);
  EXPECT_FALSE(main->OnScreenAtShow);
  EXPECT_TRUE(shownDuringLoop);
}

TEST_F(ApplicationObject, TerminateInTheShowHandlerEndsWithItsCodeAndTheFormNeverComesOnScreen) {
  TApplication app(FArgc, nullptr);
  TTestForm* main = nullptr;
  app.CreateForm(main, "main");
  bool loopRan = false;
  bool everOnScreen = false;
  // Queued before Run, so even one turn of the loop would set loopRan.
  QTimer::singleShot(0, [&] { loopRan = true; });
  main->OnShow = [&](TTestForm& form) {
    // The native window already exists when the show event arrives, so connecting here catches a
    // later change. The flag only goes from false to true, so a brief flash on screen counts too.
    QObject::connect(form.windowHandle(), &QWindow::visibleChanged,
                     [&everOnScreen](bool visible) { everOnScreen = everOnScreen || visible; });
    app.Terminate(1);
  };
  EXPECT_EQ(app.Run(), 1);
  EXPECT_FALSE(everOnScreen);
  EXPECT_FALSE(main->isVisible());
  EXPECT_FALSE(loopRan);
  // The timer's lambda refers to loopRan, a local, so it has to run before this function returns.
  QCoreApplication::processEvents();  // leaves no stray timer for the next test
}

TEST_F(ApplicationObject, ExceptionInTheShowHandlerIsShownAndTheLoopStillRuns) {
  TApplication app(FArgc, nullptr);
  app.SetTitle("Title");
  TTestForm* main = nullptr;
  app.CreateForm(main, "main");
  main->OnShow = [main](TTestForm&) {
    // Queued before the throw; without it nothing would close the form and Run would not return.
    QTimer::singleShot(0, main, [main] { main->close(); });
    throw EDatabaseError("Show failed");
  };
  EXPECT_EQ(app.Run(), 0);
  // The dialog text ends with a full stop that the thrown message lacks.
  EXPECT_EQ(FDialogs.Calls(),
            (std::vector<TDialogCall>{{TDialogKind::Exception, "Title", "Show failed."}}));
}

TEST_F(ApplicationObject, TerminateWhileRunningReturnsItsCodeAndHandlersErrorsDoNotEndTheLoop) {
  TApplication app(FArgc, nullptr);
  TTestForm* main = nullptr;
  app.CreateForm(main, "main");
  main->OnShow = [&app, main](TTestForm&) {
    // Guard keeps the exception from passing through Qt's event delivery. This timer is started
    // before the one that terminates, so exit code 3 together with one recorded error shows that
    // the loop outlived the failure.
    QTimer::singleShot(0, main, [] { TApplication::Guard([] { throw EInvalidOperation("first"); }); });
    QTimer::singleShot(0, main, [&app] { app.Terminate(3); });
  };
  EXPECT_EQ(app.Run(), 3);
  EXPECT_EQ(app.ExitCode(), 3);
  EXPECT_EQ(FDialogs.Calls(TDialogKind::Exception).size(), 1u);
}

TEST_F(ApplicationObject, ClosingAnotherWindowDoesNotEndTheLoop) {
  TApplication app(FArgc, nullptr);
  TTestForm* main = nullptr;
  TTestForm* other = nullptr;
  app.CreateForm(main, "main");
  app.CreateForm(other, "other");
  bool stillRunning = false;
  main->OnShow = [&](TTestForm&) {
    QTimer::singleShot(0, main, [&] {
      other->show();
      other->close();
      // A second timer gives the loop another turn after other has closed. Had that close ended
      // the loop, stillRunning would still be false when Run returns.
      QTimer::singleShot(0, main, [&] {
        stillRunning = true;
        main->close();
      });
    });
  };
  EXPECT_EQ(app.Run(), 0);
  EXPECT_TRUE(stillRunning);
}

TEST_F(ApplicationObject, ApplicationAccessorFailsWithoutAnApplicationObject) {
  // With no application object the accessor throws, while the title is simply empty.
  EXPECT_THROW(Application(), EInvalidOperation);
  EXPECT_EQ(ApplicationTitle(), "");
  TApplication app(FArgc, nullptr);
  app.SetTitle("T");
  EXPECT_EQ(&Application(), &app);
  EXPECT_EQ(ApplicationTitle(), "T");
}

TEST_F(ApplicationObject, ProcessMessagesHandlesWhatIsPendingAndShowsWhatAHandlerLetsOut) {
  TApplication app(FArgc, nullptr);
  app.SetTitle("Title");
  QObject target;
  std::vector<int> handled;
  // Three calls are posted to one target and run in the order posted. The middle one records its
  // number before it throws, so 1, 2, 3 shows that the third still ran after the failure.
  QMetaObject::invokeMethod(&target, [&handled] { handled.push_back(1); }, Qt::QueuedConnection);
  QMetaObject::invokeMethod(
      &target,
      [&handled] {
        handled.push_back(2);
        throw EConvertError("'x' is not a valid integer value");
      },
      Qt::QueuedConnection);
  QMetaObject::invokeMethod(&target, [&handled] { handled.push_back(3); }, Qt::QueuedConnection);
  EXPECT_NO_THROW(app.ProcessMessages());
  EXPECT_EQ(handled, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(FDialogs.Calls(), (std::vector<TDialogCall>{
                                  {TDialogKind::Exception, "Title", "'x' is not a valid integer value."}}));
  app.ProcessMessages();  // nothing left: nothing runs twice
  EXPECT_EQ(handled.size(), 3u);
}

}  // namespace
}  // namespace ds
