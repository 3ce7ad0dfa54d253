#pragma once
#include <QPushButton>

namespace ds {

/// A push button whose caption wraps onto further lines when it is wider than the button.
class TWrapButton : public QPushButton {
  Q_OBJECT

 public:
  /// A button without a caption.
  explicit TWrapButton(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ds
