/*
 * Answers the password-character style hint with the UTF-16 code of one fixed character and leaves
 * all other hints to the base proxy style.
 */
#include "platform/ui/PasswordCharStyle.h"

namespace ds {

TPasswordCharStyle::TPasswordCharStyle(QChar passwordChar) : FPasswordChar(passwordChar) {}

int TPasswordCharStyle::styleHint(StyleHint hint, const QStyleOption* option,
                                  const QWidget* widget, QStyleHintReturn* returnData) const {
  if (hint == SH_LineEdit_PasswordCharacter) return FPasswordChar.unicode();
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace ds
