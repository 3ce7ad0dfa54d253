// The edit box with buttons: the click hands over the edit box, pictures come from the image
// list, hidden buttons take no room, and password mode shows 'x'.
#include <gtest/gtest.h>

#include <QAction>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "platform/ui/ButtonedEdit.h"
#include "platform/sys/Exceptions.h"
#include "platform/ui/ImageList.h"

namespace ds {
namespace {

// The tests fill an image list with plain coloured squares, so one pixel is enough to tell which
// picture a button shows. A TButtonedEdit takes its pictures from that list by index and offers
// each button as an action, for which QLineEdit makes a child tool button. Visibility and clicks
// are therefore checked on the child buttons, and pictures and enabled state on the actions. The
// last tests cover the image list by itself, with pictures from memory and from a file.
QPixmap Filled(QColor colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(colour);
  return pixmap;
}

// The tool buttons QLineEdit shows for its actions that are visible.
QList<QToolButton*> ShownButtons(const QLineEdit& edit) {
  QList<QToolButton*> shown;
  // isVisibleTo asks about visibility relative to the box, so the button of a hidden action is
  // left out even while it is still a child.
  for (QToolButton* button : edit.findChildren<QToolButton*>())
    if (button->isVisibleTo(&edit)) shown << button;
  return shown;
}

class ButtonedEdit : public ::testing::Test {
 protected:
  ButtonedEdit() : FImages(16, 16) {
    // Only number 6 of the pictures 0 to 10 is red, so an index that is off by one shows up as
    // gray.
    for (int i = 0; i < 11; ++i) FImages.Add(Filled(i == 6 ? Qt::red : Qt::gray));
  }
  TImageList FImages;
};

TEST_F(ButtonedEdit, RightButtonClickHandsOverTheEditBoxAndShowsItsPicture) {
  // Two boxes set up alike share one handler; only the sender tells it which box to clear.
  TButtonedEdit first;
  TButtonedEdit second;
  for (TButtonedEdit* edit : {&first, &second}) {
    edit->SetImages(&FImages);
    edit->SetRightButtonImageIndex(6);
    edit->SetRightButtonVisible(true);
    edit->setText("text");
    edit->resize(130, 24);
    edit->show();
  }
  QList<QObject*> senders;
  auto clear = [&senders](QObject* sender) {
    senders << sender;
    qobject_cast<TButtonedEdit*>(sender)->clear();
  };
  QObject::connect(&first, &TButtonedEdit::RightButtonClick, clear);
  QObject::connect(&second, &TButtonedEdit::RightButtonClick, clear);

  const QList<QToolButton*> buttons = ShownButtons(second);
  ASSERT_EQ(buttons.size(), 1);
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  // The click on second must name second and leave first with its text.
  EXPECT_EQ(senders, QList<QObject*>{&second});
  EXPECT_EQ(second.text(), "");
  EXPECT_EQ(first.text(), "text");

  // Pixel (8, 8) is the middle of the 16 by 16 picture, away from the edges.
  const QImage shown = first.RightButtonAction()->icon().pixmap(16, 16).toImage();
  EXPECT_EQ(shown.pixelColor(8, 8), QColor(Qt::red));
}

TEST_F(ButtonedEdit, HiddenButtonsAreNotInTheBoxAndLeftStaysHidden) {
  TButtonedEdit edit;
  edit.SetImages(&FImages);
  edit.show();
  EXPECT_FALSE(edit.LeftButtonVisible());
  EXPECT_TRUE(ShownButtons(edit).isEmpty());
  edit.SetRightButtonVisible(true);
  EXPECT_EQ(ShownButtons(edit).size(), 1);
  edit.SetRightButtonVisible(false);
  EXPECT_TRUE(ShownButtons(edit).isEmpty());
  // The enabled state reaches the action even though the left button is not shown.
  edit.SetLeftButtonEnabled(false);
  EXPECT_FALSE(edit.LeftButtonAction()->isEnabled());
}

TEST_F(ButtonedEdit, PasswordCharShowsOneXPerCharacterAndKeepsTheText) {
  TButtonedEdit edit;
  // Set by name, so the test also covers the declared property and its conversion from QChar.
  edit.setProperty("passwordChar", QChar('x'));  // as a form file sets it
  // Seven keys including the blank, hence seven x on display, while text() keeps what was typed.
  QTest::keyClicks(&edit, "s3cr t!");
  EXPECT_EQ(edit.text(), "s3cr t!");
  EXPECT_EQ(edit.displayText(), "xxxxxxx");
  // The box is passed along because the mask character is a style hint that can differ from widget
  // to widget.
  EXPECT_EQ(edit.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &edit), 'x');

  // A null character switches the masking off, and the text comes back readable.
  edit.SetPasswordChar(QChar());
  EXPECT_EQ(edit.displayText(), "s3cr t!");
}

TEST(ImageList, ScalesPicturesToItsSizeAndAnswersNothingOutOfRange) {
  TImageList list(32, 32);
  EXPECT_EQ(list.Add(Filled(Qt::blue)), 0);
  EXPECT_EQ(list.Pixmap(0).size(), QSize(32, 32));
  // One picture means index 0 is the only valid one. Others give a null pixmap or icon and do not
  // throw.
  EXPECT_TRUE(list.Pixmap(1).isNull());
  EXPECT_TRUE(list.Pixmap(-1).isNull());
  EXPECT_TRUE(list.Icon(5).isNull());
}

TEST(ImageList, PictureFromAFileIsReadWhenFirstAskedForAndScaled) {
  QTemporaryDir dir;
  const QString path = dir.filePath("cross.png");
  QPixmap source(20, 20);
  source.fill(Qt::red);
  ASSERT_TRUE(source.save(path, "PNG"));
  TImageList list(32, 32);
  // Add and AddFile return the index of the new picture, and it counts before its pixels are first
  // asked for.
  EXPECT_EQ(list.AddFile(path), 0);
  EXPECT_EQ(list.Count(), 1);
  const QImage read = list.Pixmap(0).toImage();
  EXPECT_EQ(read.size(), QSize(32, 32));
  EXPECT_EQ(read.pixelColor(16, 16), QColor(Qt::red));
  // A missing file is reported here and not at the first Pixmap call, and it leaves no empty entry
  // behind: the count stays 1.
  EXPECT_THROW(list.AddFile(dir.filePath("missing.png")), Exception);
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace
}  // namespace ds
