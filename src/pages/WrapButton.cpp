/*
 * Paints the button in two passes: the style draws it with the text emptied, then the saved
 * caption is drawn centred and word-wrapped inside the contents rectangle.
 */
#include "pages/WrapButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace ds {

TWrapButton::TWrapButton(QWidget* parent) : QPushButton(parent) {}

void TWrapButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  // Left in place, the caption would also be drawn by the style, under the wrapped one.
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  const QRect textRect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  painter.drawItemText(textRect.adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextWordWrap,
                       option.palette, isEnabled(), caption, QPalette::ButtonText);
}

}  // namespace ds
