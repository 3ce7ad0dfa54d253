#pragma once
// Keeps the login dialog on screen while the client connects: its boxes and OK disabled, a
// wait cursor, and a Cancel (or Esc, or the close box) that cuts the attempt short.
#include <memory>

#include "platform/dbx/DBXConnection.h"

namespace ds {

class TFrmLogin;

/// Lives while the client connects and fetches its first data; the dialog goes when it ends.
class TLoginWait {
 public:
  /// Shows login again, disabled but for Cancel, with the wait cursor.
  explicit TLoginWait(TFrmLogin& login);
  /// Hides the dialog and gives its controls and the cursor back.
  ~TLoginWait();
  TLoginWait(const TLoginWait&) = delete;
  TLoginWait& operator=(const TLoginWait&) = delete;

  /// Connects and logs in on a worker thread while this one goes on handling the dialog;
  /// raises what the attempt raised, or EAbort when the user cancelled it.
  std::shared_ptr<TDBXConnection> Connect(const TDBXConnectionSettings& settings);
  /// True once the user cancelled.
  bool Cancelled() const { return FCancelled; }

 private:
  TFrmLogin& FLogin;
  bool FCancelled = false;
};

}  // namespace ds
