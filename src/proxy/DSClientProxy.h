#pragma once
// Client-side proxies of the server classes TDSServerMethods, TDepartment and
// TDSServerBatch. Each method runs one server method through a command that is created and
// prepared on its first call and reused afterwards.
#include <cstdint>
#include <memory>
#include <string>

#include "model/Customer.h"
#include "platform/dbx/DBXCallback.h"
#include "platform/dbx/DBXReader.h"
#include "platform/dbx/DSAdminClient.h"
#include "platform/dbx/OwnedOrBorrowed.h"
#include "platform/json/JSON.h"
#include "platform/sys/FormatSettings.h"

namespace ds {

class TParams;

/// Proxy of TDSServerMethods. With the owner flag true the JSON results stay the proxy's
/// (borrowed handles, valid until the same method runs again, the connection closes or the
/// proxy goes); with false the caller owns them.
class TDSServerMethodsClient : public TDSAdminClient {
 public:
  /// Owner flag true; EInvalidOperation on a null connection.
  explicit TDSServerMethodsClient(TDBXConnection* ADBXConnection);
  /// Owner flag AInstanceOwner; EInvalidOperation on a null connection.
  TDSServerMethodsClient(TDBXConnection* ADBXConnection, bool AInstanceOwner);
  /// Frees the commands in declaration order.
  ~TDSServerMethodsClient() override;

  /// The server's date and time.
  TDateTime GetServerDateTime();
  /// Runs the job with that id on the server.
  void ExecuteJob(int32_t JobId);
  /// A customer in its transfer form, or JSON null.
  TOwnedOrBorrowed<TJSONValue> MVPCustomer();
  /// A new customer owned by the caller, or null when the server answers null.
  std::unique_ptr<TCustomer> Customer();
  /// An array of customers in their transfer form; no array for null; TDBXTypeAccessError
  /// for another kind.
  TOwnedOrBorrowed<TJSONArray> ListofCustomer();
  /// An array of mixed JSON values; no array for null; TDBXTypeAccessError for another kind.
  TOwnedOrBorrowed<TJSONArray> ListofDifferentTypes();

 private:
  TOwnedOrBorrowed<TJSONArray> ReadArray(TDBXCommand& command, const char* method);

  std::unique_ptr<TDBXCommand> FGetServerDateTimeCommand;
  std::unique_ptr<TDBXCommand> FExecuteJobCommand;
  std::unique_ptr<TDBXCommand> FMVPCustomerCommand;
  std::unique_ptr<TDBXCommand> FCustomerCommand;
  std::unique_ptr<TDBXCommand> FListofCustomerCommand;
  std::unique_ptr<TDBXCommand> FListofDifferentTypesCommand;
};

/// Proxy of TDepartment, the department object that all clients share. With the owner
/// flag true the readers it returns stay the proxy's; with false the caller owns them.
class TDepartmentClient : public TDSAdminClient {
 public:
  /// Owner flag true; EInvalidOperation on a null connection.
  explicit TDepartmentClient(TDBXConnection* ADBXConnection);
  /// Owner flag AInstanceOwner; EInvalidOperation on a null connection.
  TDepartmentClient(TDBXConnection* ADBXConnection, bool AInstanceOwner);
  /// Frees the commands in declaration order.
  ~TDepartmentClient() override;

  /// Back to the server's default ordering.
  void DepartmentDefault();
  /// Orders the departments by ID.
  void DepartmentOrderByID();
  /// Orders the departments by name.
  void DepartmentOrderByName();
  /// The name of the field the departments are ordered by.
  std::string OrderByField();
  /// The departments in the current order, or an empty handle for null.
  TOwnedOrBorrowed<TDBXReader> GetDepartmentsOrderBy();
  /// The departments, or an empty handle for null.
  TOwnedOrBorrowed<TDBXReader> GetDepartments();
  /// Inserts a department given as a parameter list, on a proxy with the owner flag true:
  /// the list goes with the one-row reader made around it, which the command keeps.
  bool Insert(std::unique_ptr<TParams> sParams);
  /// The same on a proxy with the owner flag false: the list stays the caller's and must
  /// outlive the proxy (its reader is kept by the command until the proxy goes).
  bool Insert(TParams& sParams);
  /// Inserts the departments a reader holds, on a proxy with the owner flag true: the
  /// command keeps and frees the reader.
  bool InsertAsDBXReader(std::unique_ptr<TDBXReader> sDbxParams);
  /// The same on a proxy with the owner flag false: the reader stays the caller's.
  bool InsertAsDBXReader(TDBXReader& sDbxParams);

 private:
  TOwnedOrBorrowed<TDBXReader> ReadReader(std::unique_ptr<TDBXCommand>& field, const char* text);
  bool RunInsert(std::unique_ptr<TDBXReader> reader);
  void CheckOwnerFlag(bool handedOver, const char* method) const;

  std::unique_ptr<TDBXCommand> FDepartmentDefaultCommand;
  std::unique_ptr<TDBXCommand> FDepartmentOrderByIDCommand;
  std::unique_ptr<TDBXCommand> FDepartmentOrderByNameCommand;
  std::unique_ptr<TDBXCommand> FOrderByFieldCommand;
  std::unique_ptr<TDBXCommand> FGetDepartmentsOrderByCommand;
  std::unique_ptr<TDBXCommand> FGetDepartmentsCommand;
  std::unique_ptr<TDBXCommand> FInsertCommand;
  std::unique_ptr<TDBXCommand> FInsertAsDBXReaderCommand;
};

/// Proxy of TDSServerBatch.
class TDSServerBatchClient : public TDSAdminClient {
 public:
  /// Owner flag true; EInvalidOperation on a null connection.
  explicit TDSServerBatchClient(TDBXConnection* ADBXConnection);
  /// Owner flag AInstanceOwner; EInvalidOperation on a null connection.
  TDSServerBatchClient(TDBXConnection* ADBXConnection, bool AInstanceOwner);
  /// Frees the command, which gives back its reference on the callback.
  ~TDSServerBatchClient() override;

  /// Backs the server's database up into sBackupFileName; while it runs, the server's
  /// messages arrive through sMessage, which the command holds one reference on.
  void StartBackup(TDBXCallback* sMessage, const std::string& sBackupFileName);

 private:
  std::unique_ptr<TDBXCommand> FStartBackupCommand;
};

}  // namespace ds
