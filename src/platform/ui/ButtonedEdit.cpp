/*
 * Puts up to two clickable icons inside a line edit and can mask its text with a chosen character.
 * The state of each button is kept in a small record; a setter changes one value there and then
 * has UpdateButton carry the whole record over to the QAction. Masking pairs Qt's password echo
 * mode with a style object that the edit box owns.
 */
#include "platform/ui/ButtonedEdit.h"

#include <QAction>

#include "platform/ui/ImageList.h"
#include "platform/ui/PasswordCharStyle.h"

namespace ds {

TButtonedEdit::TButtonedEdit(QWidget* parent) : QLineEdit(parent) {
  // Both actions are children of the edit box, which deletes them; neither shows until
  // UpdateButton adds it.
  FLeft.Action = new QAction(this);
  FRight.Action = new QAction(this);
  connect(FLeft.Action, &QAction::triggered, this, [this] { emit LeftButtonClick(this); });
  connect(FRight.Action, &QAction::triggered, this, [this] { emit RightButtonClick(this); });
}

TButtonedEdit::~TButtonedEdit() {
  // Back to the application style before our own style object goes.
  if (FPasswordStyle) setStyle(nullptr);
}

void TButtonedEdit::SetImages(const TImageList* images) {
  FImages = images;
  UpdateButton(FLeft, LeadingPosition);
  UpdateButton(FRight, TrailingPosition);
}

void TButtonedEdit::UpdateButton(TButton& button, QLineEdit::ActionPosition position) {
  button.Action->setIcon(FImages ? FImages->Icon(button.ImageIndex) : QIcon());
  button.Action->setEnabled(button.Enabled);
  // A hidden button is taken out of the box so the text gets its room.
  const bool shown = actions().contains(button.Action);
  // The check against the action list lets the setters call this freely; the position counts only
  // at the moment of adding.
  if (button.Visible && !shown) addAction(button.Action, position);
  if (!button.Visible && shown) removeAction(button.Action);
}

void TButtonedEdit::SetRightButtonVisible(bool visible) {
  FRight.Visible = visible;
  UpdateButton(FRight, TrailingPosition);
}

void TButtonedEdit::SetRightButtonEnabled(bool enabled) {
  FRight.Enabled = enabled;
  UpdateButton(FRight, TrailingPosition);
}

void TButtonedEdit::SetRightButtonImageIndex(int index) {
  FRight.ImageIndex = index;
  UpdateButton(FRight, TrailingPosition);
}

void TButtonedEdit::SetLeftButtonVisible(bool visible) {
  FLeft.Visible = visible;
  UpdateButton(FLeft, LeadingPosition);
}

void TButtonedEdit::SetLeftButtonEnabled(bool enabled) {
  FLeft.Enabled = enabled;
  UpdateButton(FLeft, LeadingPosition);
}

void TButtonedEdit::SetLeftButtonImageIndex(int index) {
  FLeft.ImageIndex = index;
  UpdateButton(FLeft, LeadingPosition);
}

void TButtonedEdit::SetPasswordChar(QChar passwordChar) {
  FPasswordChar = passwordChar;
  if (passwordChar.isNull()) {
    setEchoMode(Normal);
    if (FPasswordStyle) setStyle(nullptr);
    FPasswordStyle.reset();
    return;
  }
  auto style = std::make_unique<TPasswordCharStyle>(passwordChar);
  // setStyle does not take ownership, so the new style is installed first; the move below then
  // destroys the old one, which the widget no longer uses.
  setStyle(style.get());
  FPasswordStyle = std::move(style);
  setEchoMode(Password);
}

}  // namespace ds
