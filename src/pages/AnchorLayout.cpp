/*
 * Records where a host's anchored children stand in the design, then moves or stretches them
 * whenever the host is resized. Each pass starts from the recorded rectangles, so repeated resizes
 * never accumulate an error.
 */
#include "pages/AnchorLayout.h"

#include <QEvent>
#include <QWidget>

namespace ds {

TAnchorLayout::TAnchorLayout(QWidget* host, QSize designSize)
    : QObject(host), FHost(host), FDesignSize(designSize) {
  // Only children that exist now are recorded, so the host's controls must be built first.
  for (QWidget* child : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QString anchors = child->property("anchors").toString();
    if (anchors.isEmpty()) continue;
    const QStringList edges = anchors.split(',', Qt::SkipEmptyParts);
    auto has = [&](const char* edge) { return edges.contains(QLatin1String(edge)); };
    FAnchored.push_back({child, child->geometry(), has("left"), has("top"), has("right"),
                         has("bottom")});
  }
  // Laid out on the host's resize events only: until then the children keep their design places.
  host->installEventFilter(this);
}

void TAnchorLayout::Apply() {
  const int dw = FHost->width() - FDesignSize.width();
  const int dh = FHost->height() - FDesignSize.height();
  for (const TAnchored& a : FAnchored) {
    QRect r = a.Design;
    // With a design width of 785 and a host 885 wide, dw is 100: a child 200 wide grows to 300
    // when both edges are anchored, and moves 100 to the right when only the right one is.
    if (a.Right && a.Left) r.setWidth(r.width() + dw);
    else if (a.Right) r.moveLeft(r.left() + dw);
    if (a.Bottom && a.Top) r.setHeight(r.height() + dh);
    else if (a.Bottom) r.moveTop(r.top() + dh);
    a.Widget->setGeometry(r);
  }
}

bool TAnchorLayout::eventFilter(QObject* watched, QEvent* event) {
  // The host already has its new size when this event arrives, and still handles the event itself
  // afterwards.
  if (watched == FHost && event->type() == QEvent::Resize) Apply();
  return QObject::eventFilter(watched, event);
}

}  // namespace ds
