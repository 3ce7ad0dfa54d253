#pragma once
#include <QProxyStyle>

namespace ds {

/// A style that makes password edit boxes show one fixed character per typed character.
class TPasswordCharStyle : public QProxyStyle {
 public:
  /// passwordChar is the character shown in place of each typed one.
  explicit TPasswordCharStyle(QChar passwordChar);
  /// Answers SH_LineEdit_PasswordCharacter with the password character.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;

 private:
  QChar FPasswordChar;
};

}  // namespace ds
