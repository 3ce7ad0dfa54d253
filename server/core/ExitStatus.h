#pragma once
// The statuses dsserver ends with, and the failures that choose them. The service's unit
// (RestartPreventExitStatus) and the manual page name the same numbers.
#include <exception>

#include "platform/sys/Exceptions.h"

namespace ds::server {

enum TExitStatus : int {
  ExitOk = 0,
  /// Anything else that went wrong; the service starts again after its delay.
  ExitFailure = 1,
  /// A setting the operator must mend: starting again unchanged would fail the same way.
  ExitSettings = 2,
  /// The store could not be reached at start (sysexits' EX_TEMPFAIL): worth another try
  /// a little later, which the service's unit makes.
  ExitStoreUnreachable = 75,
};

/// A setting that cannot work as given (a file the server cannot read, a bad store URI,
/// a user that does not exist): ends the server with ExitSettings.
DS_DECLARE_EXCEPTION(ESettingsError, Exception);
/// The store did not answer at start: ends the server with ExitStoreUnreachable.
DS_DECLARE_EXCEPTION(EStoreUnreachable, Exception);

/// The status a failure at start ends the server with.
inline int ExitStatusOf(const std::exception& e) {
  if (dynamic_cast<const ESettingsError*>(&e) || dynamic_cast<const EConvertError*>(&e)) return ExitSettings;
  if (dynamic_cast<const EStoreUnreachable*>(&e)) return ExitStoreUnreachable;
  return ExitFailure;
}

}  // namespace ds::server
