#pragma once
// A balloon hint: shown at the pointer when it rests on an attached control, with the
// title, description and picture taken from the control's hint text "title|description|index".
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "platform/ui/BalloonHintText.h"

class QFrame;
class QLabel;
class QWidget;

namespace ds {

class TImageList;

/// A custom hint shared by any number of controls; each control's hint text is its toolTip.
class TBalloonHint : public QObject {
  Q_OBJECT

 public:
  /// A balloon hint without pictures.
  explicit TBalloonHint(QObject* parent = nullptr);
  ~TBalloonHint() override;

  /// The image list the picture index refers to (not owned; may be null).
  void SetImages(const TImageList* images) { FImages = images; }
  /// The image list in use, or null.
  const TImageList* Images() const { return FImages; }
  /// Makes this balloon the hint of control; the control's toolTip holds the hint text.
  void Attach(QWidget* control);
  /// Stops being the hint of control.
  void Detach(QWidget* control);

  /// Shows the hint of control at globalPos (what resting the pointer does).
  void ShowHint(QWidget* control, const QPoint& globalPos);
  /// Hides the balloon.
  void HideHint();
  /// True while the balloon is up.
  bool IsShowing() const;
  /// The parts of the hint on show (or shown last).
  const TBalloonHintText& Shown() const { return FShown; }
  /// The balloon window (for tests and styling).
  QFrame* Balloon() const { return FBalloon.get(); }

 protected:
  /// Shows the balloon on the tool-tip event of an attached control, hides it on leave.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<QFrame> FBalloon;
  QLabel* FPicture = nullptr;
  QLabel* FTitle = nullptr;
  QLabel* FDescription = nullptr;
  const TImageList* FImages = nullptr;
  TBalloonHintText FShown;
  QTimer FHideTimer;
};

}  // namespace ds
