#include "platform/ui/BalloonHint.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/ui/ImageList.h"

namespace ds {
namespace {

constexpr int KHideAfterMs = 10000;
// Where the balloon's corner goes from the pointer: just below the arrow, as tool tips sit,
// so the balloon never covers the pointer's hot spot.
const QPoint KBelowPointer(2, 20);

}  // namespace

TBalloonHint::TBalloonHint(QObject* parent)
    : QObject(parent),
      FBalloon(std::make_unique<QFrame>(nullptr, Qt::ToolTip | Qt::WindowTransparentForInput)) {
  // The pointer goes through the balloon: were it to take the hover, the control would get
  // a leave at once and the balloon would vanish as it came.
  FBalloon->setAttribute(Qt::WA_TransparentForMouseEvents);
  FBalloon->setAttribute(Qt::WA_ShowWithoutActivating);
  FBalloon->setObjectName("BalloonHint");
  FBalloon->setFrameShape(QFrame::Box);
  FBalloon->setAutoFillBackground(true);
  FBalloon->setBackgroundRole(QPalette::ToolTipBase);
  FPicture = new QLabel(FBalloon.get());
  FTitle = new QLabel(FBalloon.get());
  FDescription = new QLabel(FBalloon.get());
  QFont bold = FTitle->font();
  bold.setBold(true);
  FTitle->setFont(bold);
  FDescription->setWordWrap(true);
  auto* texts = new QVBoxLayout;
  texts->addWidget(FTitle);
  texts->addWidget(FDescription);
  auto* layout = new QHBoxLayout(FBalloon.get());
  layout->addWidget(FPicture, 0, Qt::AlignTop);
  layout->addLayout(texts);
  FHideTimer.setSingleShot(true);
  connect(&FHideTimer, &QTimer::timeout, this, &TBalloonHint::HideHint);
}

TBalloonHint::~TBalloonHint() = default;

void TBalloonHint::Attach(QWidget* control) { control->installEventFilter(this); }

void TBalloonHint::Detach(QWidget* control) { control->removeEventFilter(this); }

void TBalloonHint::ShowHint(QWidget* control, const QPoint& globalPos) {
  FShown = ParseBalloonHint(control->toolTip().toStdString());
  FTitle->setText(QString::fromStdString(FShown.Title));
  FDescription->setText(QString::fromStdString(FShown.Description));
  const QPixmap picture = FImages ? FImages->Pixmap(FShown.ImageIndex) : QPixmap();
  FPicture->setPixmap(picture);
  FPicture->setVisible(!picture.isNull());
  FBalloon->adjustSize();
  FBalloon->move(globalPos + KBelowPointer);
  FBalloon->show();
  FHideTimer.start(KHideAfterMs);
}

void TBalloonHint::HideHint() {
  FHideTimer.stop();
  FBalloon->hide();
}

bool TBalloonHint::IsShowing() const { return FBalloon->isVisible(); }

bool TBalloonHint::eventFilter(QObject* watched, QEvent* event) {
  auto* control = qobject_cast<QWidget*>(watched);
  if (!control) return false;
  switch (event->type()) {
    case QEvent::ToolTip:
      if (control->toolTip().isEmpty()) return false;
      ShowHint(control, static_cast<QHelpEvent*>(event)->globalPos());
      return true;  // the plain tool tip would show the raw "a|b|c" text
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
      HideHint();
      return false;
    default:
      return false;
  }
}

}  // namespace ds
