#pragma once
// The subcommands of dscli, each on an open connection.
#include <ostream>

#include "CliOptions.h"
#include "platform/dbx/SQLConnection.h"

namespace ds::cli {

/// call CLASS.METHOD [ARG...]: the inputs in declaration order; prints the result (or an
/// object of every output when there are several) as JSON.
void RunCall(TSQLConnection& connection, const TCliOptions& options, std::ostream& out);
/// rows CLASS PROVIDER [--csv]: every row of the provider.
void RunRows(TSQLConnection& connection, const TCliOptions& options, std::ostream& out);
/// backup NAME: runs the backup, printing each message as it arrives.
void RunBackup(TSQLConnection& connection, const TCliOptions& options, std::ostream& out);

/// passwd: sets the logged-in user's new password, sending only its SCRAM verifier (made
/// here, with a fresh salt) right after the login proved the old one.
void RunPasswd(TSQLConnection& connection, const std::string& newPassword, std::ostream& out);

}  // namespace ds::cli
