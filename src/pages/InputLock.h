#pragma once
#include <QObject>
#include <QPointer>

class QWidget;

namespace ds {

/// While it lives, user input reaches only one widget (and what it holds) and any modal
/// dialog on screen: no other control can start work of its own meanwhile.
class TInputLock : public QObject {
 public:
  /// Starts dropping input meant for anything but allowed.
  explicit TInputLock(QWidget* allowed);
  /// Lets input through again.
  ~TInputLock() override;
  TInputLock(const TInputLock&) = delete;
  TInputLock& operator=(const TInputLock&) = delete;

  /// True for the events a user makes with the mouse, the keyboard or the window's close box.
  static bool IsUserInput(const QEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Allows(QObject* target) const;

  QPointer<QWidget> FAllowed;
};

}  // namespace ds
