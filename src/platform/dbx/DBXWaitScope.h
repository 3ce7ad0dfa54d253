#pragma once
// Marks the stretches in which the calling thread blocks on the server, so a GUI can show
// that it waits (a wait cursor) without the driver knowing about any GUI.
#include <functional>

namespace ds {

/// While one of these lives, the thread waits for the server. Nested scopes count as one:
/// the handler hears true when the outermost begins and false when it ends, on every path.
class TDBXWaitScope {
 public:
  /// Called with true when a wait begins and false when it ends; must not throw.
  using THandler = std::function<void(bool waiting)>;

  TDBXWaitScope();
  ~TDBXWaitScope();
  TDBXWaitScope(const TDBXWaitScope&) = delete;
  TDBXWaitScope& operator=(const TDBXWaitScope&) = delete;

  /// Installs the handler (an empty one removes it); returns the previous one. Only the
  /// thread that installed a handler hears it: other threads' waits are not its business.
  static THandler SetHandler(THandler handler);
  /// True while the calling thread is inside a scope.
  static bool Waiting();
};

}  // namespace ds
