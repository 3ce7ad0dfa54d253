#pragma once
// Clients for the fault, security and load tests: data server connections and a jobs dataset
// on their own provider connection, aimed at any loopback port.
#include <functional>
#include <memory>
#include <string>

#include "DsServerProcess.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DSProviderConnection.h"
#include "platform/dbx/DBXCallback.h"
#include "platform/dbx/SQLConnection.h"

namespace ds::test {

/// A closed connection component aimed at 127.0.0.1:port as the server's test user.
std::unique_ptr<TSQLConnection> NewConnection(uint16_t port, const std::string& user, const std::string& password);

/// The jobs dataset ("DSPJob" of "TDMMainServerModule") with its own connection.
struct TJobsClient {
  TJobsClient(uint16_t port, const std::string& user, const std::string& password);
  std::unique_ptr<TSQLConnection> Connection;
  TDSProviderConnection Provider;
  TClientDataSet Jobs;
  /// Moves to the job with that id; raises when there is none.
  void GoTo(int id);
  /// Edits and posts one field of a job.
  void Set(int id, const std::string& field, const std::string& value);
};

/// A field of a job as the server has it now, read by a fresh client on port.
std::string ServerJobField(uint16_t port, const TDsServerProcess& server, int id, const std::string& field);

/// A callback that runs a function for every call and answers true.
class TFunctionCallback : public TDBXCallback {
 public:
  explicit TFunctionCallback(std::function<void(int call)> onCall) : FOnCall(std::move(onCall)) {}
  TJSONValuePtr Execute(const TJSONValue* Arg) override;
  using TDBXCallback::Execute;

 private:
  std::function<void(int)> FOnCall;
  int FCalls = 0;
};

/// Runs StartBackup of fileName on connection with that callback.
void RunBackup(TSQLConnection& connection, std::function<void(int call)> onCall, const std::string& fileName);

}  // namespace ds::test
