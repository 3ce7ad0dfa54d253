// The client on a real X server with a window manager: the pointer, the keys and the window
// placement go through X as a user's do. Waits are on conditions, with generous bounds.
#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "container/DMClient.h"
#include "platform/ui/BalloonHint.h"
#include "platform/ui/ButtonedEdit.h"
#include "platform/ui/MultiRowTabBar.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/QtDialogService.h"
#include "platform/ui/RecordingDialogService.h"
#include "shell/ClientProgram.h"
#include "shell/DMClientImages.h"
#include "shell/Login.h"
#include "shell/MainForm.h"
#include "support/DsServerProcess.h"
#include "support/WhenConnected.h"

namespace ds {
namespace {

// A loaded machine may take long to map, place or focus a window: no wait for the window
// system is bounded below a minute.
constexpr int KWaitMs = 60000;

// A picture of the whole screen, window manager frames and pop-ups included, for looking at
// by eye: DS_PAGE_SHOTS names the folder.
void Shot(const char* name) {
  const char* folder = std::getenv("DS_PAGE_SHOTS");
  if (!folder) return;
  QGuiApplication::primaryScreen()->grabWindow(0).save(
      QString::fromStdString((std::filesystem::path(folder) / name).string()));
}

// Real key presses through the X server, to whichever window has the focus.
void PressKeys(const char* keys) {
  ASSERT_EQ(QProcess::execute("xdotool", {"key", keys}), 0) << "xdotool key " << keys;
}

// The window the window manager says is active (the root window's _NET_ACTIVE_WINDOW).
WId ActiveOnScreen() {
  QProcess xprop;
  xprop.start("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
  if (!xprop.waitForFinished(KWaitMs)) return 0;
  // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1a00007"
  const QString out = QString::fromLatin1(xprop.readAllStandardOutput()).trimmed();
  const int at = out.lastIndexOf(QLatin1String("0x"));
  bool ok = false;
  const WId id = at < 0 ? 0 : out.mid(at).section(QLatin1Char(','), 0, 0).toULongLong(&ok, 16);
  return ok ? id : 0;
}

// Active as the window manager has it, not only as Qt believes: mapped and exposed first,
// then asked for (again every second, as a request made while the manager is still placing
// the window can be dropped) until the manager reports it active.
bool Active(QWidget& window) {
  if (!QTest::qWaitForWindowExposed(&window, KWaitMs)) return false;
  QDeadlineTimer deadline(KWaitMs);
  while (!deadline.hasExpired()) {
    window.raise();
    window.activateWindow();
    if (QTest::qWaitFor([&] { return window.isActiveWindow() && ActiveOnScreen() == window.winId(); }, 1000))
      return true;
  }
  return false;
}

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run through with-xvfb.sh)";
  }
  TFrmMain& Main() { return *Program.FrmMain; }
  TFrmLogin& Login() { return *Program.FrmLogin; }

  TRecordingDialogService Dialogs;
  TScopedDialogService Scope{Dialogs};
  int Argc = 1;
  char Name[16] = "dsclient";
  char* Argv[2] = {Name, nullptr};
  TClientProgram Program{Argc, Argv};
};

TEST_F(X11Test, BalloonHintStaysWhileThePointerRestsOnOkAndGoesWhenItLeaves) {
  TBalloonHint& hint = Program.DMClientImages->MyBalloonHint;
  auto* ok = Login().findChild<QPushButton*>("Button1");
  ASSERT_NE(ok, nullptr);
  Login().show();
  ASSERT_TRUE(Active(Login()));

  QCursor::setPos(Login().mapToGlobal(QPoint(Login().width() / 2, 10)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ok->underMouse(); }, KWaitMs));
  const QPoint rest = ok->mapToGlobal(ok->rect().center());
  QCursor::setPos(rest);
  ASSERT_TRUE(QTest::qWaitFor([&] { return hint.IsShowing(); }, KWaitMs)) << "no balloon on hover";
  // It stays up while the pointer rests: nothing takes the button's hover away.
  EXPECT_FALSE(QTest::qWaitFor([&] { return !hint.IsShowing(); }, 1500)) << "the balloon went at once";
  EXPECT_TRUE(ok->underMouse());
  EXPECT_EQ(hint.Shown().Title, "Authentication Process");
  EXPECT_EQ(hint.Shown().Description, "Confirm your user name, password and server address ");
  EXPECT_EQ(hint.Shown().ImageIndex, 0);
  EXPECT_FALSE(hint.Balloon()->frameGeometry().contains(rest));
  EXPECT_LE((hint.Balloon()->pos() - rest).manhattanLength(), 40) << "at the pointer";
  Shot("balloon_hint.png");

  QCursor::setPos(Login().mapToGlobal(QPoint(Login().width() / 2, 10)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !hint.IsShowing(); }, KWaitMs)) << "the balloon stayed after leaving";
  Login().hide();
}

class X11ServerTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    if (!std::filesystem::exists(test::TDsServerProcess::BinaryPath())) GTEST_SKIP() << "dsserver is not built";
    Server = std::make_unique<test::TDsServerProcess>();
  }
  // Logs in through the dialog service and runs body once the main window is up; the
  // window is closed afterwards. Returns the exit code.
  int RunLoggedIn(std::function<void()> body) {
    Dialogs.QueueModal([this](QDialog&) {
      Login().edUserName().setText(QString::fromStdString(Server->User()));
      Login().edPassowrd().setText(QString::fromStdString(Server->Password()));
      Login().edDSServer().setText("127.0.0.1");
      Login().edDSPort().setText(QString::number(Server->Port()));
      Login().findChild<QPushButton*>("Button1")->click();
    });
    test::WhenConnected(Login(), Main(), [this, body] {
      body();
      Main().close();
    });
    return Program.Run();
  }
  std::unique_ptr<test::TDsServerProcess> Server;
};

TEST_F(X11ServerTest, MainWindowShowsEveryTabWholeAndCtrlTabNeverReachesTheHiddenPage) {
  std::vector<int> forward, backward, paged, fromGrid;
  const int exitCode = RunLoggedIn([&] {
    ASSERT_TRUE(Active(Main()));
    // The window manager placed it on the screen at its design size.
    EXPECT_EQ(Main().size(), QSize(793, 529));
    EXPECT_TRUE(Main().screen()->availableGeometry().contains(Main().frameGeometry()));

    TPageControl& pages = Main().PageControl1();
    TMultiRowTabBar& bar = pages.TabBar();
    const QFontMetrics metrics = bar.fontMetrics();
    const int space = bar.style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, &bar);
    int bottom = 0;
    for (int i = 0; i < pages.count(); ++i) bottom = std::max(bottom, bar.TabRect(i).top());
    for (int i = 0; i < pages.count(); ++i) {
      SCOPED_TRACE(pages.tabText(i).toStdString());
      const QRect rect = bar.TabRect(i);
      if (!pages.isTabVisible(i)) {
        EXPECT_TRUE(rect.isEmpty());
        continue;
      }
      EXPECT_GE(rect.width(), metrics.horizontalAdvance(pages.tabText(i)) + space);
      EXPECT_TRUE(bar.rect().contains(rect));
    }
    EXPECT_EQ(bar.TabRect(0).top(), bottom) << "the first page's row lies next to it";
    EXPECT_GT(bar.RowCount(), 1) << "the captions need more than one row at 793 pixels";
    Shot("main_window.png");
    if (const char* folder = std::getenv("DS_PAGE_SHOTS")) {
      for (int i = 0; i < pages.count(); ++i) {
        if (!pages.isTabVisible(i)) continue;
        pages.setCurrentIndex(i);
        Main().grab().save(QString("%1/page_%2.png").arg(folder).arg(i));
      }
      pages.setCurrentIndex(0);
    }

    // From a control on the parameter page, real keys through X.
    const int params = pages.indexOf(Main().findChild<QWidget*>("TabSheet5"));
    const int hidden = pages.indexOf(Main().findChild<QWidget*>("TabSheet6"));
    pages.setCurrentIndex(params);
    auto* button = pages.currentWidget()->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    button->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == button; }, KWaitMs));
    auto press = [&](const char* keys, std::vector<int>& visits) {
      const int before = pages.currentIndex();
      PressKeys(keys);
      EXPECT_TRUE(QTest::qWaitFor([&] { return pages.currentIndex() != before; }, KWaitMs)) << keys;
      visits.push_back(pages.currentIndex());
    };
    press("ctrl+Tab", forward);
    press("ctrl+shift+Tab", backward);
    press("ctrl+Next", paged);
    press("ctrl+Prior", paged);
    // A grid moves between its cells on Ctrl+Tab, but the pages come first.
    pages.setCurrentIndex(0);
    auto* grid = Main().findChild<QWidget*>("DBGrid3");
    ASSERT_NE(grid, nullptr);
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, KWaitMs));
    press("ctrl+Tab", fromGrid);
    EXPECT_EQ(hidden, 4);
    EXPECT_NE(forward[0], hidden);
    EXPECT_NE(pages.currentIndex(), hidden);
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(Dialogs.Calls(TDialogKind::Exception).empty());
  EXPECT_EQ(forward, std::vector<int>{5});
  EXPECT_EQ(backward, std::vector<int>{3});
  EXPECT_EQ(paged, (std::vector<int>{5, 3}));
  EXPECT_EQ(fromGrid, std::vector<int>{1});
}

// On screen as a user meets it: the real login dialog, confirmed with the Enter key; the
// server goes; two presses of "Get Server Date Time" with the mouse each bring up the same
// error box, dismissed with Enter. A timer drives the steps as they become possible, since
// every box runs a modal loop of its own.
TEST_F(X11ServerTest, ALostServerShowsOneClearBoxPerPressWithHostAndPort) {
  TQtDialogService screen;
  TScopedDialogService onScreen(screen);
  const std::string expected = "The data server at 127.0.0.1:" + std::to_string(Server->Port()) + " cannot be reached.";
  std::vector<std::string> boxes;
  int step = 0;
  QPushButton* dateTime = nullptr;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* box = qobject_cast<QMessageBox*>(modal);
    switch (step) {
      case 0:  // the login dialog is up
        if (modal != &Login() || !Login().isActiveWindow()) return;
        Login().edUserName().setText(QString::fromStdString(Server->User()));
        Login().edPassowrd().setText(QString::fromStdString(Server->Password()));
        Login().edDSServer().setText("127.0.0.1");
        Login().edDSPort().setText(QString::number(Server->Port()));
        PressKeys("Return");
        step = 1;
        return;
      case 1:  // the main window is up: the server goes, the user presses
      case 3:
        // The login dialog stays up while the client connects; the loop turns meanwhile.
        if (modal || !Main().isVisible() || Login().isVisible()) return;
        if (!Main().isActiveWindow()) {
          Main().activateWindow();
          return;
        }
        if (step == 1) Server->Kill();
        dateTime = Main().findChild<QWidget*>("TabSheet1")->findChild<QPushButton*>("Button4");
        QCursor::setPos(dateTime->mapToGlobal(dateTime->rect().center()));
        ASSERT_EQ(QProcess::execute("xdotool", {"click", "1"}), 0);
        ++step;
        return;
      case 2:  // an error box
      case 4:
        if (!box || !box->isActiveWindow()) return;
        boxes.push_back(box->text().toStdString());
        if (step == 2) Shot("lost_server.png");
        PressKeys("Return");
        ++step;
        return;
      case 5:
        if (modal) return;
        step = 6;
        Main().close();
        return;
      default:
        return;
    }
  });
  // Whatever goes wrong, the program ends: nothing waits for ever.
  QTimer::singleShot(60000, &Main(), [&] {
    ADD_FAILURE() << "stuck at step " << step;
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    Main().close();
  });
  driver.start(20);
  const int exitCode = Program.Run();
  driver.stop();
  EXPECT_EQ(step, 6);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(boxes, (std::vector<std::string>{expected, expected}));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace ds
