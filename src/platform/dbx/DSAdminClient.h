#pragma once
// The base of the server-method proxies: the DBX connection, the owner flag and the
// marshaller slots.
#include <memory>

#include "platform/dbx/DBXCommand.h"
#include "platform/dbx/DBXConnection.h"

namespace ds {

class TJSONMarshal;
class TJSONUnMarshal;

class TDSAdminClient {
 public:
  /// Owner flag true. Raises EInvalidOperation "Connection cannot be nil.  Make sure the
  /// connection has been opened." when ADBXConnection is null.
  explicit TDSAdminClient(TDBXConnection* ADBXConnection);
  /// Owner flag AInstanceOwner; the same error on a null connection.
  TDSAdminClient(TDBXConnection* ADBXConnection, bool AInstanceOwner);
  virtual ~TDSAdminClient();
  TDSAdminClient(const TDSAdminClient&) = delete;
  TDSAdminClient& operator=(const TDSAdminClient&) = delete;

  /// The connection given to the constructor; not owned.
  TDBXConnection* DBXConnection() const { return FDBXConnection; }
  /// The owner flag.
  bool InstanceOwner() const { return FInstanceOwner; }

 protected:
  /// The command in field, created, typed, named and prepared on first use and stored in
  /// field at once (a later failure leaves it there). Raises TDBXError once the connection
  /// has been closed.
  TDBXCommand& PreparedCommand(std::unique_ptr<TDBXCommand>& field, const char* text);
  /// Sets field to null, then frees the command it held.
  static void FreeCommand(std::unique_ptr<TDBXCommand>& field);

  TDBXConnection* FDBXConnection;
  bool FInstanceOwner;
  TJSONMarshal* FMarshal = nullptr;
  TJSONUnMarshal* FUnMarshal = nullptr;

 private:
  std::weak_ptr<TDBXConnection> FConnectionLife;
};

}  // namespace ds
