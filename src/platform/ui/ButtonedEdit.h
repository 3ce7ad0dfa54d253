#pragma once
// An edit box with optional buttons inside its left and right ends, each showing a picture
// of an image list.
#include <QLineEdit>
#include <memory>

class QAction;

namespace ds {

class TImageList;
class TPasswordCharStyle;

/// A QLineEdit with a left and a right button; the buttons' click signals hand over the
/// edit box itself as the sender.
class TButtonedEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(bool rightButtonVisible READ RightButtonVisible WRITE SetRightButtonVisible)
  Q_PROPERTY(bool rightButtonEnabled READ RightButtonEnabled WRITE SetRightButtonEnabled)
  Q_PROPERTY(int rightButtonImageIndex READ RightButtonImageIndex WRITE SetRightButtonImageIndex)
  Q_PROPERTY(bool leftButtonVisible READ LeftButtonVisible WRITE SetLeftButtonVisible)
  Q_PROPERTY(bool leftButtonEnabled READ LeftButtonEnabled WRITE SetLeftButtonEnabled)
  Q_PROPERTY(int leftButtonImageIndex READ LeftButtonImageIndex WRITE SetLeftButtonImageIndex)
  Q_PROPERTY(QChar passwordChar READ PasswordChar WRITE SetPasswordChar)

 public:
  /// An edit box with both buttons hidden and no image list.
  explicit TButtonedEdit(QWidget* parent = nullptr);
  ~TButtonedEdit() override;

  /// The image list the buttons take their pictures from (not owned; may be null).
  void SetImages(const TImageList* images);
  /// The image list in use, or null.
  const TImageList* Images() const { return FImages; }

  /// Whether the right-hand button is shown.
  bool RightButtonVisible() const { return FRight.Visible; }
  /// Shows or hides the right-hand button.
  void SetRightButtonVisible(bool visible);
  /// Whether the right-hand button can be clicked.
  bool RightButtonEnabled() const { return FRight.Enabled; }
  /// Enables or disables the right-hand button.
  void SetRightButtonEnabled(bool enabled);
  /// Index of the right-hand button's picture in the image list (-1: none).
  int RightButtonImageIndex() const { return FRight.ImageIndex; }
  /// Sets the right-hand button's picture index.
  void SetRightButtonImageIndex(int index);

  /// Whether the left-hand button is shown.
  bool LeftButtonVisible() const { return FLeft.Visible; }
  /// Shows or hides the left-hand button.
  void SetLeftButtonVisible(bool visible);
  /// Whether the left-hand button can be clicked.
  bool LeftButtonEnabled() const { return FLeft.Enabled; }
  /// Enables or disables the left-hand button.
  void SetLeftButtonEnabled(bool enabled);
  /// Index of the left-hand button's picture in the image list (-1: none).
  int LeftButtonImageIndex() const { return FLeft.ImageIndex; }
  /// Sets the left-hand button's picture index.
  void SetLeftButtonImageIndex(int index);

  /// The character shown for each typed one, or a null QChar for plain text.
  QChar PasswordChar() const { return FPasswordChar; }
  /// Shows every character as passwordChar; a null QChar shows the text itself.
  void SetPasswordChar(QChar passwordChar);

  /// The action behind the right-hand button (for tests and keyboard shortcuts).
  QAction* RightButtonAction() const { return FRight.Action; }
  /// The action behind the left-hand button.
  QAction* LeftButtonAction() const { return FLeft.Action; }

 signals:
  /// The right-hand button was clicked; Sender is this edit box.
  void RightButtonClick(QObject* Sender);
  /// The left-hand button was clicked; Sender is this edit box.
  void LeftButtonClick(QObject* Sender);

 private:
  struct TButton {
    QAction* Action = nullptr;
    bool Visible = false;
    bool Enabled = true;
    int ImageIndex = -1;
  };
  void UpdateButton(TButton& button, QLineEdit::ActionPosition position);

  const TImageList* FImages = nullptr;
  TButton FLeft;
  TButton FRight;
  QChar FPasswordChar;
  std::unique_ptr<TPasswordCharStyle> FPasswordStyle;
};

}  // namespace ds
