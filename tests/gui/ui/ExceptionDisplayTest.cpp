// The default error display: the full-stop rule, the silent kind, and exceptions that leave
// slots and event handlers without ending the event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "platform/sys/Exceptions.h"
#include "platform/ui/Application.h"
#include "platform/ui/ExceptionText.h"
#include "DialogCallPrinter.h"
#include "platform/ui/RecordingDialogService.h"

namespace ds {
namespace {

// Checks how exceptions become error boxes: first the text rule of ExceptionDisplayText on its
// own, then the path through TApplication. Code run by TApplication::Guard, or an event handler
// the application delivers to, may throw; the exception is stopped there and turned into one
// recorded dialog call, except for EAbort and its descendants, which show nothing. The fixture
// puts a recording dialog service in place of real boxes, so the tests can count and compare what
// would have been shown.
struct TFullStopCase {
  const char* Message;
  const char* Shown;
};

// Only the last byte decides: a stop is added when its code is above 46. The accented letter ends
// in byte 0xA9, which is 169 and gets a stop only if read as unsigned; as a signed char it would
// be negative.
TEST(ExceptionDisplayText, AddsFullStopOnlyAfterCharactersAboveIt) {
  const TFullStopCase cases[] = {
      {"", ""},
      {"User Name field is required", "User Name field is required."},
      {"Value 7", "Value 7."},
      {"Ends with a stop.", "Ends with a stop."},
      {"Ends with a hyphen -", "Ends with a hyphen -"},
      {"Comma,", "Comma,"},        // 44
      {"Bang!", "Bang!"},          // 33
      {"Blank ", "Blank "},        // 32
      {"Slash/", "Slash/."},       // 47, the first code above '.'
      {"Question?", "Question?."}, // 63
      {"Quote'", "Quote'"},        // 39
      {"caf\xC3\xA9", "caf\xC3\xA9."},  // a letter beyond ASCII
      {".", "."},
      {"a", "a."},
  };
  for (const TFullStopCase& c : cases)
    EXPECT_EQ(ExceptionDisplayText(c.Message), c.Shown) << "message: \"" << c.Message << "\"";
}

class DefaultErrorDisplay : public ::testing::Test {
 protected:
  DefaultErrorDisplay() : FApp(FArgc, nullptr), FScope(FDialogs) {
    FApp.SetTitle("Data Server Client");
  }
  // FDialogs is declared before FScope, which is handed it, and so also outlives it.
  int FArgc = 0;
  TApplication FApp;
  TRecordingDialogService FDialogs;
  TScopedDialogService FScope;
};

TEST_F(DefaultErrorDisplay, ShowsEachKindOnceCaptionedWithTheTitleAndEAbortNotAtAll) {
  TApplication::Guard([] { throw EAbort("silent"); });
  EXPECT_TRUE(FDialogs.Calls().empty());

  TApplication::Guard([] { throw EDatabaseError("Field 'ID' must have a value"); });
  TApplication::Guard([] { throw std::runtime_error("plain failure."); });
  // An int carries no message, so a fixed text is shown, with the full stop added by the same
  // rule.
  TApplication::Guard([] { throw 42; });
  const std::vector<TDialogCall> expected = {
      {TDialogKind::Exception, "Data Server Client", "Field 'ID' must have a value."},
      {TDialogKind::Exception, "Data Server Client", "plain failure."},
      {TDialogKind::Exception, "Data Server Client", "Unknown exception."},
  };
  EXPECT_EQ(FDialogs.Calls(), expected);
}

TEST_F(DefaultErrorDisplay, ClassDerivedFromEAbortIsSilentToo) {
  DS_DECLARE_EXCEPTION(ECancelledByUser, EAbort);
  TApplication::Guard([] { throw ECancelledByUser("cancelled"); });
  EXPECT_TRUE(FDialogs.Calls().empty());
}

TEST_F(DefaultErrorDisplay, ExceptionFromSlotIsShownOnceAndTheWindowStaysUsable) {
  QPushButton button("Ok");
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&clicks] {
    // Qt does not support exceptions passing through its signal delivery, so the guard sits inside
    // the slot and stops them before they reach it.
    TApplication::Guard([&clicks] {
      ++clicks;
      throw EInvalidOperation("User Name field is required");
    });
  });
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  ASSERT_EQ(FDialogs.Calls().size(), 1u);
  EXPECT_EQ(FDialogs.Calls()[0].Text, "User Name field is required.");

  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(FDialogs.Calls().size(), 2u);
  EXPECT_TRUE(button.isVisible());
}

// A widget whose event handler lets an exception out: the application's event delivery
// must catch it.
class TThrowingWidget : public QWidget {
 public:
  int Handled = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) {
      // Counted before the throw, since nothing after it runs.
      ++Handled;
      throw EConvertError("'abc' is not a valid integer value");
    }
    return QWidget::event(e);
  }
};

TEST_F(DefaultErrorDisplay, ExceptionFromEventHandlerIsCaughtAndLaterEventsStillArrive) {
  TThrowingWidget widget;
  QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
  // Both events are delivered by this one call. If the first exception got out of it, the second
  // event would not be handled and the count would stay at 1.
  QCoreApplication::sendPostedEvents(&widget, QEvent::User);
  EXPECT_EQ(widget.Handled, 2);
  ASSERT_EQ(FDialogs.Calls(TDialogKind::Exception).size(), 2u);
  EXPECT_EQ(FDialogs.Calls()[0].Text, "'abc' is not a valid integer value.");
}

}  // namespace
}  // namespace ds
