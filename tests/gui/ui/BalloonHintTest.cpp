// The balloon hint: the "title|description|index" parser, and the balloon coming up at the
// pointer when it rests on the control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QFrame>

#include "platform/ui/BalloonHint.h"
#include "platform/ui/ImageList.h"

namespace ds {
namespace {

// Runs ParseBalloonHint over a table of hint strings, then puts a TBalloonHint on real push
// buttons. The balloon tests send the tool-tip and leave events straight to the button, so nothing
// waits for a pointer to rest and the result can be checked on the next line. A balloon needs both
// an attached control and hint text on that control, and the last test takes each away in turn.
struct TParseCase {
  const char* Hint;
  TBalloonHintText Parsed;
};

TEST(ParseBalloonHint, SplitsAtTheFirstTwoBarsAndReadsTheIndex) {
  // The index is whatever follows the second bar, trimmed and read as a number: " 3 " gives 3.
  // Missing, non-numeric and negative values all give -1, and so does "1|2", because a third bar
  // does not split again.
  const TParseCase cases[] = {
      {"Authentication Process|Confirm your user name, password and server address |0",
       {"Authentication Process", "Confirm your user name, password and server address ", 0}},
      {"Title only", {"Title only", "", -1}},
      {"Title|Description", {"Title", "Description", -1}},
      {"T|D|12", {"T", "D", 12}},
      {"T|D| 3 ", {"T", "D", 3}},
      {"T|D|", {"T", "D", -1}},
      {"T|D|x", {"T", "D", -1}},
      {"T|D|-2", {"T", "D", -1}},
      {"T|D|1|2", {"T", "D", -1}},
      {"|D|1", {"", "D", 1}},
      {"", {"", "", -1}},
  };
  for (const TParseCase& c : cases) EXPECT_EQ(ParseBalloonHint(c.Hint), c.Parsed) << c.Hint;
}

TEST(BalloonHint, RestingPointerShowsTitleDescriptionAndPictureAtThePointer) {
  // The hint is given a pointer to this list, so the list is declared first and outlives it. Its
  // one picture has index 0, which the button's hint text asks for.
  TImageList large(32, 32);
  QPixmap house(32, 32);
  house.fill(Qt::green);
  large.Add(house);
  TBalloonHint hint;
  hint.SetImages(&large);
  QPushButton button("Ok");
  button.setToolTip("Authentication Process|Confirm your user name, password and server address |0");
  hint.Attach(&button);
  button.show();

  const QPoint at = button.mapToGlobal(QPoint(5, 5));
  QHelpEvent rest(QEvent::ToolTip, QPoint(5, 5), at);
  EXPECT_TRUE(QApplication::sendEvent(&button, &rest));
  ASSERT_TRUE(hint.IsShowing());
  EXPECT_EQ(hint.Shown().Title, "Authentication Process");
  // Next to the pointer but not under it, where it would take the button's hover away.
  EXPECT_FALSE(hint.Balloon()->geometry().contains(at));
  // The Manhattan length adds both offsets of the balloon's top left corner: 16 across and 16 down
  // just passes, 20 and 20 makes 40 and fails.
  EXPECT_LE((hint.Balloon()->pos() - at).manhattanLength(), 32);
  QStringList texts;
  bool picture = false;
  for (QLabel* label : hint.Balloon()->findChildren<QLabel*>()) {
    texts << label->text();
    // isVisibleTo asks about the label within the balloon, so a picture left in a hidden label
    // does not count.
    picture = picture || (label->isVisibleTo(hint.Balloon()) && !label->pixmap().isNull());
  }
  EXPECT_TRUE(texts.contains("Authentication Process"));
  EXPECT_TRUE(texts.contains("Confirm your user name, password and server address "));
  EXPECT_TRUE(picture);

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(hint.IsShowing());
}

TEST(BalloonHint, ControlWithoutHintTextOrDetachedShowsNothing) {
  TBalloonHint hint;
  QPushButton plain("Cancel");
  hint.Attach(&plain);
  plain.show();
  QHelpEvent rest(QEvent::ToolTip, QPoint(1, 1), plain.mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(&plain, &rest);
  EXPECT_FALSE(hint.IsShowing());

  // The text is set before detaching, so only the detaching can keep the balloon away this time.
  plain.setToolTip("A|B|0");
  hint.Detach(&plain);
  QApplication::sendEvent(&plain, &rest);
  EXPECT_FALSE(hint.IsShowing());
}

}  // namespace
}  // namespace ds
