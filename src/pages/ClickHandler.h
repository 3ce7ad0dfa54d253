#pragma once
#include <QAbstractButton>

#include "platform/ui/Application.h"

namespace ds {

/// Runs owner's handler with the button as the sender on every click; whatever the handler
/// lets out goes to the application's default error display.
template <typename Owner>
void ConnectClick(QAbstractButton* button, Owner* owner, void (Owner::*handler)(QObject*)) {
  QObject::connect(button, &QAbstractButton::clicked, owner, [button, owner, handler] {
    TApplication::Guard([&] { (owner->*handler)(button); });
  });
}

}  // namespace ds
