/*
 * Drives the login dialog as a user would, with clicks, keys and typed text, and reads back its
 * result code, visibility, focus and texts. Result 1 means accepted and 2 means cancelled; tests
 * that show the dialog repeatedly set 0 first, so an old answer cannot pass for a new one.
 * Messages go to a recording dialog service, which also runs queued actions in place of a user
 * when the dialog is modal. The dialog's pictures and balloon hint are checked here as well.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "platform/sys/Exceptions.h"
#include "platform/ui/ButtonedEdit.h"
#include "platform/ui/RecordingDialogService.h"
#include "shell/DMClientImages.h"
#include "shell/Login.h"

namespace ds {
namespace {

// The next widget that Tab moves to.
QWidget* NextTabStop(QWidget* w) {
  // Skips widgets that refuse Tab or are hidden. isVisibleTo the window asks only about hiding
  // below the window, so the answer does not depend on the window itself being on screen.
  do w = w->nextInFocusChain();
  while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(w->window()));
  return w;
}

// GoogleTest makes a new fixture for each test, so texts and recorded calls do not carry over
// between tests; loops inside one test must reset them themselves.
class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Login.show();
    // Activated by hand, because Qt gives a widget keyboard focus only in the active window and
    // the platform may not activate this one.
    QApplication::setActiveWindow(&Login);
  }
  void TearDown() override { Login.hide(); }

  void Fill(const QString& user, const QString& password, const QString& host, const QString& port) {
    Login.edUserName().setText(user);
    Login.edPassowrd().setText(password);
    Login.edDSServer().setText(host);
    Login.edDSPort().setText(port);
  }
  QPushButton* Button(const char* name) { return Login.findChild<QPushButton*>(name); }
  // A refused login is recorded under the Exception kind, so this is where the field messages turn
  // up.
  std::vector<TDialogCall> Errors() const { return Dialogs.Calls(TDialogKind::Exception); }

  // The order of these members matters: they are destroyed in reverse, so Scope goes before the
  // service it refers to, and Login before the Images it was given a pointer to.
  TRecordingDialogService Dialogs;
  TScopedDialogService Scope{Dialogs};
  TDMClientImages Images;
  TFrmLogin Login{&Images};
};

TEST_F(LoginTest, StartsWithTheDefaultsAndTheFocusInTheUserName) {
  EXPECT_EQ(Login.windowTitle(), "Login");
  EXPECT_EQ(Login.size(), QSize(253, 230));
  EXPECT_EQ(Login.edUserName().text(), "user");
  EXPECT_EQ(Login.edPassowrd().text(), "");  // no password unless one is configured
  EXPECT_EQ(Login.edDSServer().text(), "localhost");
  EXPECT_EQ(Login.edDSPort().text(), "211");
  EXPECT_EQ(Login.edPassowrd().PasswordChar(), QChar('x'));
  EXPECT_EQ(Login.edDSServer().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(Login.edDSPort().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(Login.edUserName().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  // The user name has the focus although it already holds a default text.
  EXPECT_EQ(Login.focusWidget(), &Login.edUserName());
  // Tab order: the four boxes, then OK and Cancel.
  EXPECT_EQ(NextTabStop(&Login.edUserName()), &Login.edPassowrd());
  EXPECT_EQ(NextTabStop(&Login.edPassowrd()), &Login.edDSServer());
  EXPECT_EQ(NextTabStop(&Login.edDSServer()), &Login.edDSPort());
  EXPECT_EQ(NextTabStop(&Login.edDSPort()), Button("Button1"));
  // Panel1 lies between the boxes and the buttons but takes no focus, so it must not appear in
  // this chain.
  EXPECT_EQ(NextTabStop(Button("Button1")), Button("Button2"));
}

TEST_F(LoginTest, ControlsSitWhereTheDialogIsDesigned) {
  // A nullptr caption is not checked. Labels are held to their position and a least width,
  // everything else to the exact rectangle.
  struct TPlace {
    const char* Name;
    QRect Geometry;
    const char* Caption;
  };
  const TPlace places[] = {
      {"Label1", {16, 16, 63, 16}, "User Name"},    {"Label2", {16, 56, 55, 16}, "Password"},
      {"Label3", {16, 96, 97, 16}, "Data Server"}, {"Label4", {16, 135, 82, 16}, "Data Server Port"},
      {"edUserName", {96, 13, 130, 24}, nullptr},   {"edPassowrd", {96, 53, 130, 24}, nullptr},
      {"edDSServer", {119, 93, 107, 24}, nullptr},  {"edDSPort", {119, 131, 107, 24}, nullptr},
      {"Panel1", {0, 171, 256, 3}, nullptr},        {"Button1", {16, 182, 98, 33}, "Ok"},
      {"Button2", {128, 182, 98, 33}, "Cancel"},
  };
  for (const TPlace& p : places) {
    SCOPED_TRACE(p.Name);
    QWidget* w = Login.findChild<QWidget*>(p.Name);
    ASSERT_NE(w, nullptr);
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // Labels size themselves to their captions: at least the design size, never clipped.
      EXPECT_EQ(w->pos(), p.Geometry.topLeft());
      EXPECT_GE(w->width(), p.Geometry.width());
      EXPECT_GE(w->width(), label->fontMetrics().horizontalAdvance(label->text()));
    } else {
      EXPECT_EQ(w->geometry(), p.Geometry);
    }
    if (p.Caption) {
      // Read through the Qt property, which labels and buttons both have, so no cast is needed.
      EXPECT_EQ(w->property("text").toString(), p.Caption);
    }
  }
  EXPECT_TRUE(Button("Button1")->isDefault());
  EXPECT_EQ(Button("Button1")->layoutDirection(), Qt::LeftToRight);
  // Title, description and picture index, divided by bars; the balloon test at the end expects the
  // same three parts, including the space that ends the description.
  EXPECT_EQ(Button("Button1")->toolTip(),
            "Authentication Process|Confirm your user name, password and server address |0");
  EXPECT_EQ(Login.findChild<QWidget*>("Panel1")->focusPolicy(), Qt::NoFocus);
}

// Each case fills the four boxes; the first box that is blank after trimming is named.
TEST_F(LoginTest, OkTestsUserPasswordAndHostInTurn) {
  // Focus names the box that must hold the focus after a refusal; accepted cases have none.
  struct TCase {
    const char* Name;
    QString User, Password, Host, Port;
    const char* Message;  // nullptr: accepted
    const char* Focus;
  };
  // Text made only of these must count as blank. QString::trimmed() would not do for that, since
  // it strips white space but leaves \x01 and \x1f.
  const QString ctl = QString::fromLatin1("\t\x01\x1f \r\n");
  const TCase cases[] = {
      {"all empty", "", "", "", "", "User Name field is required.", "edUserName"},
      {"user blanks only", "   ", "pw", "host", "211", "User Name field is required.", "edUserName"},
      {"user control characters", ctl, "pw", "host", "211", "User Name field is required.", "edUserName"},
      {"password empty", "user", "", "host", "211", "Password field is required.", "edPassowrd"},
      {"password blanks", "user", " \t ", "host", "211", "Password field is required.", "edPassowrd"},
      {"host empty", "user", "pw", "", "211", "Data Server - HostName field is required.", "edDSServer"},
      {"host control characters", "user", "pw", ctl, "211", "Data Server - HostName field is required.", "edDSServer"},
      {"port empty is not tested", "user", "pw", "host", "", nullptr, nullptr},
      {"port of letters is not tested", "user", "pw", "host", "abc", nullptr, nullptr},
      {"padded values are accepted", " user", " pw ", " host", "211", nullptr, nullptr},
  };
  // All cases share one dialog, and an accepted case hides it, so each round clears the calls,
  // shows it again and resets the result.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Dialogs.ClearCalls();
    Login.show();
    Login.setResult(0);
    // No case expects the focus in the port box, so finding it in the expected box proves that the
    // refusal moved it.
    Login.edDSPort().setFocus();
    Fill(c.User, c.Password, c.Host, c.Port);
    Button("Button1")->click();
    if (c.Message) {
      // Exactly one message even when all boxes are empty: the check stops at the first blank box.
      ASSERT_EQ(Errors().size(), 1u);
      EXPECT_EQ(Errors()[0].Caption, "");  // no application object here: no title
      EXPECT_EQ(Errors()[0].Text, c.Message);
      EXPECT_EQ(Login.focusWidget(), Login.findChild<QWidget*>(c.Focus));
      EXPECT_TRUE(Login.isVisible());
      // Still the 0 set above: a refusal must leave the dialog open without an answer.
      EXPECT_EQ(Login.result(), 0);
    } else {
      // Calls() without a kind covers every recorded dialog, not only errors.
      EXPECT_TRUE(Dialogs.Calls().empty());
      EXPECT_FALSE(Login.isVisible());
      EXPECT_EQ(Login.result(), 1);
    }
    // The boxes keep what was typed: nothing is trimmed back into them.
    EXPECT_EQ(Login.edUserName().text(), c.User);
    EXPECT_EQ(Login.edPassowrd().text(), c.Password);
    EXPECT_EQ(Login.edDSServer().text(), c.Host);
    EXPECT_EQ(Login.edDSPort().text(), c.Port);
  }
}

// The key goes to the edit box, not to the button, so this depends on Ok being the default button
// and on the boxes letting Return through.
TEST_F(LoginTest, EnterInAnyBoxPressesOk) {
  for (const char* box : {"edUserName", "edPassowrd", "edDSServer", "edDSPort"}) {
    SCOPED_TRACE(box);
    Login.show();
    Login.setResult(0);
    Fill("user", "pw", "host", "211");
    QWidget* w = Login.findChild<QWidget*>(box);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_FALSE(Login.isVisible());
    EXPECT_EQ(Login.result(), 1);
  }
}

TEST_F(LoginTest, EnterWithAnEmptyUserShowsTheErrorAndKeepsTheDialog) {
  Fill("", "pw", "host", "211");
  Login.edDSServer().setFocus();
  // Key_Enter is the keypad key; the test above covers Key_Return. The focus starts in the host
  // box and must end in the user name.
  QTest::keyClick(&Login.edDSServer(), Qt::Key_Enter);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].Text, "User Name field is required.");
  EXPECT_TRUE(Login.isVisible());
  EXPECT_EQ(Login.focusWidget(), &Login.edUserName());
}

// QDialog's own Rejected is 0, the same as the reset value, so a plain Qt rejection would fail
// here; all three ways must set 2.
TEST_F(LoginTest, EscCancelAndTheCloseBoxAllGiveTwo) {
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"Esc", [&] { QTest::keyClick(&Login.edPassowrd(), Qt::Key_Escape); }},
      {"Cancel button", [&] { Button("Button2")->click(); }},
      {"close box", [&] { Login.close(); }},
  };
  for (const auto& [name, act] : ways) {
    SCOPED_TRACE(name);
    Login.show();
    Login.setResult(0);
    act();
    EXPECT_FALSE(Login.isVisible());
    EXPECT_EQ(Login.result(), 2);
  }
  // Cancelling skips the field checks, so no message may appear.
  EXPECT_TRUE(Dialogs.Calls().empty());
}

TEST_F(LoginTest, ShowModalAnswersThroughTheDialogService) {
  // Queued before ShowModal, which runs it while the dialog is modal; each call uses up one queued
  // action.
  Dialogs.QueueModal([&](QDialog&) { Button("Button2")->click(); });
  EXPECT_EQ(Login.ShowModal(), 2);
  Dialogs.QueueModal([&](QDialog&) {
    // The port is left empty on purpose: it is not tested, so the answer is still 1.
    Fill("user", "pw", "host", "");
    Button("Button1")->click();
  });
  EXPECT_EQ(Login.ShowModal(), 1);
  EXPECT_EQ(Dialogs.Calls(TDialogKind::Modal).size(), 2u);
  EXPECT_EQ(Dialogs.Calls(TDialogKind::Modal)[0].Caption, "Login");
}

TEST_F(LoginTest, EachClearButtonEmptiesOnlyItsOwnBox) {
  const char* boxes[] = {"edUserName", "edPassowrd", "edDSServer", "edDSPort"};
  for (const char* cleared : boxes) {
    SCOPED_TRACE(cleared);
    // Refilled on every round, so an empty box can only come from the button pressed in this one.
    Fill("u", "p", "h", "1");
    auto* box = Login.findChild<TButtonedEdit*>(cleared);
    ASSERT_TRUE(box->RightButtonVisible());
    EXPECT_FALSE(box->LeftButtonVisible());
    EXPECT_FALSE(box->LeftButtonEnabled());
    EXPECT_EQ(box->RightButtonImageIndex(), TDMClientImages::ClearImageIndex);
    EXPECT_EQ(box->Images(), &Images.ImageList1);
    // Triggers the action directly, without needing to find the small button's place inside the
    // box.
    box->RightButtonAction()->trigger();
    for (const char* other : boxes) {
      const QString text = Login.findChild<TButtonedEdit*>(other)->text();
      // Compares pointers, not text, which works because both loops walk the same array.
      if (other == cleared) EXPECT_TRUE(text.isEmpty()) << other;
      else EXPECT_FALSE(text.isEmpty()) << other;
    }
  }
}

// The handler is called directly with a push button as sender. It must throw before changing
// anything, so the user name keeps its text.
TEST_F(LoginTest, TheClearHandlerRefusesASenderThatIsNotAnEditBox) {
  Fill("u", "p", "h", "1");
  EXPECT_THROW(Login.edUserNameRightButtonClick(Button("Button1")), EInvalidCast);
  EXPECT_EQ(Login.edUserName().text(), "u");
}

TEST(ClientImagesTest, ElevenSmallPicturesWithTheCrossAndOneHouse) {
  TDMClientImages images;
  EXPECT_EQ(images.ImageList1.Size(), QSize(16, 16));
  // ASSERT, because picture 6 is read below.
  ASSERT_EQ(images.ImageList1.Count(), 11);
  // The cross is mostly red where it is drawn.
  const QImage cross = images.ImageList1.Pixmap(6).toImage();
  // The middle of a 16 x 16 picture, where the strokes of the cross meet. The limits are loose,
  // red above 150 and green below 80, so the exact shade may vary.
  const QColor centre = cross.pixelColor(8, 8);
  EXPECT_GT(centre.red(), 150);
  EXPECT_LT(centre.green(), 80);
  EXPECT_EQ(images.ILLarte.Size(), QSize(32, 32));
  ASSERT_EQ(images.ILLarte.Count(), 1);
  EXPECT_FALSE(images.ILLarte.Pixmap(0).isNull());
  EXPECT_EQ(images.MyBalloonHint.Images(), &images.ILLarte);
}

// Takes the three parts of the Ok button's tooltip apart. Index 0 is the only picture in ILLarte,
// the list the balloon draws from.
TEST_F(LoginTest, TheOkBalloonShowsTitleDescriptionAndTheHouse) {
  Images.MyBalloonHint.ShowHint(Button("Button1"), QPoint(10, 10));
  EXPECT_EQ(Images.MyBalloonHint.Shown().Title, "Authentication Process");
  EXPECT_EQ(Images.MyBalloonHint.Shown().Description,
            "Confirm your user name, password and server address ");
  EXPECT_EQ(Images.MyBalloonHint.Shown().ImageIndex, 0);
  // Hidden again so that the balloon does not outlast the test.
  Images.MyBalloonHint.HideHint();
}

}  // namespace
}  // namespace ds
