#pragma once
// dscli apply CLASS PROVIDER FILE: applies a delta from a JSON file under an apply id of its
// own, settles a broken link by asking for that id's outcome, and prints the outcome.
#include <ostream>

#include "CliOptions.h"
#include "platform/dbx/SQLConnection.h"

namespace ds::cli {

/// Exit status of dscli apply when some changes were refused (or the apply rolled back).
inline constexpr int kExitSomeRefused = 3;

/// Runs the apply on an open connection; prints {"ApplyId":..,"Changes":n,"Accepted":n,
/// "ErrorCount":n,"RolledBack":b,"Errors":[...]} and returns 0 when every change was
/// accepted, kExitSomeRefused otherwise; raises on an error.
int RunApply(TSQLConnection& connection, const TCliOptions& options, std::ostream& out);

}  // namespace ds::cli
