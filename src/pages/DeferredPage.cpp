#include "pages/DeferredPage.h"

#include <QEvent>
#include <QLayout>
#include <QWindow>

namespace ds {

namespace {

// Pages are made on the GUI thread only.
int LaterDepth = 0;

}  // namespace

TDeferredPage::TLater::TLater() { ++LaterDepth; }
TDeferredPage::TLater::~TLater() { --LaterDepth; }

TDeferredPage::TDeferredPage(QWidget* parent) : QWidget(parent) {}

void TDeferredPage::BuildUnlessLater() {
  FLater = LaterDepth > 0;
  if (!FLater) EnsureBuilt();
}

bool TDeferredPage::WindowOnScreen() const {
  const QWindow* handle = window()->windowHandle();
  return handle && handle->isVisible();
}

void TDeferredPage::EnsureBuilt() {
  if (FBuilt) return;
  FBuilt = true;  // the form's own uses while building must not build again
  const QRect place = geometry();
  Build();
  if (!FLater) return;
  // The form gives the page its design size; the page control has already placed it.
  setGeometry(place);
  // Controls made under a page already shown would stay hidden, and its layout would wait
  // for the event loop: the page would be painted once without them.
  if (!isVisible()) return;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
  if (layout()) layout()->activate();
}

bool TDeferredPage::event(QEvent* event) {
  // A page shown as part of its window's show (its children get their show first) is left
  // to that window, whose show handler may have more urgent things to put on screen.
  if (event->type() == QEvent::Show && WindowOnScreen()) EnsureBuilt();
  return QWidget::event(event);
}

}  // namespace ds
