#pragma once
#include <memory>
#include <string>

#include "platform/db/AppServer.h"
#include "platform/db/SettledApplies.h"

namespace ds {

class TSQLConnection;
class TDBXCommand;

/// A provider connection: carries a client dataset's requests as the server-method calls
/// "CLASS.AS_GetRecords" and "CLASS.AS_ApplyUpdates" on a data server connection.
class TDSProviderConnection : public IAppServer {
 public:
  TDSProviderConnection();
  ~TDSProviderConnection() override;

  /// Component name.
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  /// The server class the providers live under ("TDMMainServerModule").
  const std::string& ServerClassName() const { return FServerClassName; }
  void SetServerClassName(std::string name);
  /// The data server connection (borrowed), or null.
  TSQLConnection* SQLConnection() const { return FSQLConnection; }
  void SetSQLConnection(TSQLConnection* connection);
  /// True exactly while the data server connection is open.
  bool Connected() const;

  /// With grReset and no live link, returns null at once: nothing is left to reset.
  std::unique_ptr<TDataPacket> AS_GetRecords(const std::string& providerName, int count, int options,
                                             const TParams& params, int skip) override;
  TApplyResult AS_ApplyUpdates(const std::string& providerName, const TDelta& delta,
                               int maxErrors) override;
  TApplyResult ApplyDelta(const std::string& providerName, const IDeltaSource& delta, int maxErrors) override;
  TApplyResult ApplyDeltaWithId(const std::string& providerName, const IDeltaSource& delta, int maxErrors,
                                const std::string& applyId) override;
  TApplyOutcome ApplyOutcome(const std::string& applyId, const std::vector<TColumnMeta>& fields,
                             size_t changeCount) override;
  /// Tells the server which applies' answers are here, so that it forgets their outcomes
  /// (each apply tells it of the earlier ones too). Done before the connection closes in
  /// order; never raises, and never reconnects for it.
  void ForgetSettled() noexcept;
  /// The ids not told yet.
  const TSettledApplies& Settled() const { return FSettled; }

 private:
  struct TCommands;
  TDBXCommand& Command(const char* method);
  void DropCommands();
  bool LinkUp() const;

  std::string FName;
  std::string FServerClassName;
  TSQLConnection* FSQLConnection = nullptr;
  int FHandlerId = 0;
  std::unique_ptr<TCommands> FCommands;
  TSettledApplies FSettled;
};

}  // namespace ds
