/*
 * Enlarges labels that are too small for their text; none ever shrinks, as each dimension keeps
 * the larger value.
 */
#include "pages/AutoSizeLabels.h"

#include <QLabel>

namespace ds {

void AutoSizeLabels(QWidget* root) {
  for (QLabel* label : root->findChildren<QLabel*>()) {
    const QVariant autoSize = label->property("autoSize");
    // A label without the autoSize property counts as self-sizing.
    if (label->wordWrap() || (autoSize.isValid() && !autoSize.toBool())) continue;
    const QSize hint = label->sizeHint();
    if (hint.width() > label->width() || hint.height() > label->height())
      label->resize(std::max(hint.width(), label->width()), std::max(hint.height(), label->height()));
  }
}

}  // namespace ds
