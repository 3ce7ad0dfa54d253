#pragma once
// Where every dataset benchmark starts: a connection logged in to the benchmark's server,
// and the provider connection of the sample application's server module on it.
#include <string>

#include "DsServerProcess.h"
#include "platform/db/DSProviderConnection.h"
#include "platform/dbx/SQLConnection.h"

namespace ds::bench {

inline void ConnectToServer(TSQLConnection& connection, TDSProviderConnection& provider,
                            const test::TDsServerProcess& server) {
  connection.Params().SetValue("HostName", "127.0.0.1");
  connection.Params().SetValue("Port", std::to_string(server.Port()));
  connection.Params().SetValue("DSAuthenticationUser", server.User());
  connection.Params().SetValue("DSAuthenticationPassword", server.Password());
  connection.Open();
  provider.SetServerClassName("TDMMainServerModule");
  provider.SetSQLConnection(&connection);
}

}  // namespace ds::bench
