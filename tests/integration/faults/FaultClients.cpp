/*
 * Builds client connections to a loopback port and drives them through job edits and backups. A
 * jobs client chains a dataset to a provider connection and that to its own SQL connection, and
 * opening the dataset sets the chain to work. Failures are raised as exceptions, so the calling
 * test decides what they mean.
 */
#include "FaultClients.h"

#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {

std::unique_ptr<TSQLConnection> NewConnection(uint16_t port, const std::string& user, const std::string& password) {
  auto connection = std::make_unique<TSQLConnection>();
  connection->Params().SetValue("HostName", "127.0.0.1");
  connection->Params().SetValue("Port", std::to_string(port));
  connection->Params().SetValue("DSAuthenticationUser", user);
  connection->Params().SetValue("DSAuthenticationPassword", password);
  return connection;
}

TJobsClient::TJobsClient(uint16_t port, const std::string& user, const std::string& password)
    : Connection(NewConnection(port, user, password)) {
  Provider.SetName("DSCMainServerModule");
  Provider.SetServerClassName("TDMMainServerModule");
  // Provider and Jobs keep plain pointers down the chain. The members are declared as Connection,
  // Provider, Jobs, so they are destroyed in reverse and no pointer outlives its target.
  Provider.SetSQLConnection(Connection.get());
  Jobs.SetName("CDSJobs");
  Jobs.SetProviderName("DSPJob");
  Jobs.SetRemoteServer(&Provider);
  Jobs.SetPacketSize(-1);
}

void TJobsClient::GoTo(int id) {
  for (Jobs.First(); !Jobs.Eof(); Jobs.Next())
    if (Jobs.FieldByName("JOBID")->AsInteger() == id) return;
  // Raising here keeps Set from editing whatever row the cursor ended on.
  throw EInvalidOperation("no job " + std::to_string(id));
}

void TJobsClient::Set(int id, const std::string& field, const std::string& value) {
  GoTo(id);
  Jobs.Edit();
  Jobs.FieldByName(field)->SetAsString(value);
  Jobs.Post();
}

std::string ServerJobField(uint16_t port, const TDsServerProcess& server, int id, const std::string& field) {
  TJobsClient client(port, server.User(), server.Password());
  client.Jobs.Open();
  client.GoTo(id);
  return client.Jobs.FieldByName(field)->AsString();
}

TJSONValuePtr TFunctionCallback::Execute(const TJSONValue*) {
  // Counted before the call, so the function sees 1 on the first progress message.
  FOnCall(++FCalls);
  return std::make_unique<TJSONTrue>();
}

void RunBackup(TSQLConnection& connection, std::function<void(int call)> onCall, const std::string& fileName) {
  // The proxy needs a live DBXConnection, so a closed component is opened first.
  if (!connection.Connected()) connection.Open();
  TDSServerBatchClient proxy(connection.DBXConnection());
  proxy.StartBackup(NewCallback<TFunctionCallback>(std::move(onCall)), fileName);
}

}  // namespace ds::test
