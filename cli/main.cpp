// dscli: log in to a dsserver, then call a server method, dump a provider's rows, run a
// backup, apply a delta or change the user's password. Exit 0 on success, 1 on a failure (its
// message on stderr), 2 on a bad command line, 3 when an apply had changes refused.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "ApplyCommand.h"
#include "CliCommands.h"
#include "CliOptions.h"
#include "PasswordSource.h"
#include "platform/dbx/SQLConnection.h"
#include "platform/sys/Version.h"

int main(int argc, char** argv) {
  using namespace ds::cli;
  TCliOptions options;
  try {
    options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const TUsageError& error) {
    std::cerr << "dscli: " << error.Message << "\n" << UsageText();
    return 2;
  }
  if (options.ShowHelp) {
    std::cout << UsageText();
    return 0;
  }
  if (options.ShowVersion) {
    std::cout << "dscli " << ds::DsVersion() << "\n";
    return 0;
  }
  try {
    ds::TSQLConnection connection;
    connection.Params().SetValue("HostName", options.Host);
    connection.Params().SetValue("Port", options.Port);
    connection.Params().SetValue("DSAuthenticationUser", options.User);
    connection.Params().SetValue("DSAuthenticationPassword", ReadPassword(options.PasswordFile));
    if (options.Tls) {
      connection.Params().SetValue("CommunicationProtocol", "tls");
      if (!options.TlsCAFile.empty()) connection.Params().SetValue("TLSCAFile", options.TlsCAFile);
      if (!options.TlsServerName.empty()) connection.Params().SetValue("TLSServerName", options.TlsServerName);
    }
    connection.SetReplyTimeout(std::chrono::seconds(options.TimeoutSeconds));
    // Asked before the login, so that the verifier goes right after the old password's proof.
    const std::string newPassword = options.Command == "passwd" ? ReadNewPassword(options.NewPasswordFile) : "";
    connection.Open();
    int status = 0;
    if (options.Command == "call") {
      RunCall(connection, options, std::cout);
    } else if (options.Command == "rows") {
      RunRows(connection, options, std::cout);
    } else if (options.Command == "apply") {
      status = RunApply(connection, options, std::cout);
    } else if (options.Command == "passwd") {
      RunPasswd(connection, newPassword, std::cout);
    } else {
      RunBackup(connection, options, std::cout);
    }
    std::cout.flush();
    connection.Close();
    return std::cout ? status : 1;
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "dscli: " << error.what() << "\n";
    return 1;
  }
}
