#pragma once
// Client programs under test: the login dialog stays up (disabled) while the client
// connects, and the event loop turns meanwhile, so work queued "for when the loop runs"
// would run during the connect. This runs it once the dialog has gone instead.
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace ds::test {

/// Runs body on context's thread once login is hidden (checked every few milliseconds).
inline void WhenConnected(QWidget& login, QObject& context, std::function<void()> body) {
  QTimer::singleShot(0, &context, [&login, &context, body = std::move(body)]() mutable {
    if (login.isVisible()) {
      QTimer::singleShot(10, &context, [&login, &context, body = std::move(body)]() mutable {
        WhenConnected(login, context, std::move(body));
      });
      return;
    }
    body();
  });
}

}  // namespace ds::test
