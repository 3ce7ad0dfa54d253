/*
 * Turns local calls into server method calls. A method gets its command from PreparedCommand,
 * writes its arguments into the command's parameters by ordinal, runs ExecuteUpdate and only then
 * reads the result, if there is one, from the parameter after the last argument. The inherited
 * FInstanceOwner flag settles ownership: when true, JSON results and readers stay with the command
 * and the caller borrows them; when false, they pass to the caller. The insert methods hold their
 * arguments to the same flag. Customer stands apart, since its object goes to the caller whatever
 * the flag says.
 */
#include "DSClientProxy.h"

#include <utility>

#include "platform/db/DBXParamsReader.h"
#include "platform/db/Params.h"
#include "platform/dbx/DBXParameter.h"
#include "platform/json/JSONUnMarshal.h"
#include "platform/sys/Exceptions.h"

namespace ds {

namespace {

// Ordinals start at 0 and count the arguments first, then the return value: GetServerDateTime has
// no arguments and answers in 0, while Insert sends its reader in 0 and reads its Boolean from 1.
TDBXWritableValue& ValueAt(TDBXCommand& command, int ordinal) {
  return command.Parameters().Parameter(ordinal).Value();
}

// Clears the proxy's unmarshaller slot, then frees the unmarshaller, on every way out.
class TUnMarshalSlot {
 public:
  TUnMarshalSlot(TJSONUnMarshal*& slot, std::unique_ptr<TJSONUnMarshal> unmarshal)
      : FSlot(slot), FUnMarshal(std::move(unmarshal)) {
    FSlot = FUnMarshal.get();
  }
  ~TUnMarshalSlot() {
    // The slot is cleared first so that it never points at an unmarshaller that is already being
    // destroyed.
    FSlot = nullptr;
    FUnMarshal.reset();
  }
  TJSONUnMarshal& operator*() const { return *FUnMarshal; }

 private:
  // Refers to the proxy's own field, so this object must not outlive the proxy; Customer keeps it
  // as a local.
  TJSONUnMarshal*& FSlot;
  std::unique_ptr<TJSONUnMarshal> FUnMarshal;
};

}  // namespace

// TDSServerMethodsClient ------------------------------------------------------------

TDSServerMethodsClient::TDSServerMethodsClient(TDBXConnection* ADBXConnection)
    : TDSAdminClient(ADBXConnection) {}

TDSServerMethodsClient::TDSServerMethodsClient(TDBXConnection* ADBXConnection, bool AInstanceOwner)
    : TDSAdminClient(ADBXConnection, AInstanceOwner) {}

// Left alone, the unique_ptr members would be destroyed after this body in reverse order of
// declaration. The explicit calls give the forward order, so a new command field needs its own
// line here, in its place.
TDSServerMethodsClient::~TDSServerMethodsClient() {
  FreeCommand(FGetServerDateTimeCommand);
  FreeCommand(FExecuteJobCommand);
  FreeCommand(FMVPCustomerCommand);
  FreeCommand(FCustomerCommand);
  FreeCommand(FListofCustomerCommand);
  FreeCommand(FListofDifferentTypesCommand);
}

TDateTime TDSServerMethodsClient::GetServerDateTime() {
  TDBXCommand& command = PreparedCommand(FGetServerDateTimeCommand, "TDSServerMethods.GetServerDateTime");
  command.ExecuteUpdate();
  return ValueAt(command, 0).AsDateTime();
}

void TDSServerMethodsClient::ExecuteJob(int32_t JobId) {
  TDBXCommand& command = PreparedCommand(FExecuteJobCommand, "TDSServerMethods.ExecuteJob");
  // The argument must be in place before ExecuteUpdate sends it. This method has no return value,
  // so nothing is read afterwards.
  ValueAt(command, 0).SetInt32(JobId);
  command.ExecuteUpdate();
}

TOwnedOrBorrowed<TJSONValue> TDSServerMethodsClient::MVPCustomer() {
  TDBXCommand& command = PreparedCommand(FMVPCustomerCommand, "TDSServerMethods.MVPCustomer");
  command.ExecuteUpdate();
  // The flag is passed straight on: true yields a borrowed handle that the next run of this
  // command invalidates, false one that owns the value.
  return ValueAt(command, 0).GetJSONValue(FInstanceOwner);
}

std::unique_ptr<TCustomer> TDSServerMethodsClient::Customer() {
  TDBXCommand& command = PreparedCommand(FCustomerCommand, "TDSServerMethods.Customer");
  command.ExecuteUpdate();
  // A null answer leaves before any unmarshaller is requested, so FUnMarshal is not touched on
  // this path.
  if (ValueAt(command, 0).IsNull()) return nullptr;
  TDBXClientCommand* handler = command.Parameters().Parameter(0).ConnectionHandler();
  TUnMarshalSlot unmarshal(FUnMarshal, handler->GetJSONUnMarshaler());
  TCustomer::RegisterJSONClass();
  // Passing true leaves the JSON value with the command. The raw pointer therefore stays good
  // although the temporary handle is gone by the end of this statement, and only the object built
  // from the JSON is new.
  TObjectPtr object = (*unmarshal).Unmarshal(ValueAt(command, 0).GetJSONValue(true).get());
  // An object of another class cannot be handed back as a customer.
  if (!dynamic_cast<TCustomer*>(object.get())) throw EInvalidCast("Invalid class typecast");
  // The check above makes the static_cast sound. Until release() runs, object still owns the
  // instance, so the throw for a wrong class frees it.
  return std::unique_ptr<TCustomer>(static_cast<TCustomer*>(object.release()));
}

// Shared by the two list methods; method serves only to name the call in the error text. The value
// is fetched twice: first as a borrowed look at its kind, then, once it is known to be an array,
// under the proxy's real owner flag.
TOwnedOrBorrowed<TJSONArray> TDSServerMethodsClient::ReadArray(TDBXCommand& command, const char* method) {
  command.ExecuteUpdate();
  TDBXWritableValue& value = ValueAt(command, 0);
  // Look before taking it over, so a refused value stays with the command.
  TJSONValue* kept = value.GetJSONValue(true).get();
  // JSON null stands for "no list": the caller gets no array, not an error.
  if (!kept || kept->Is<TJSONNull>()) return {};
  if (!kept->Is<TJSONArray>())
    throw TDBXTypeAccessError(std::string(method) + ": the server answered with a " + kept->ClassName() +
                              " where an array was due");
  // Only here can ownership leave the command. With the flag false the caller now owns the array;
  // with it true the handle borrows the same value that was just inspected.
  return value.GetJSONValue(FInstanceOwner).DynamicCast<TJSONArray>();
}

TOwnedOrBorrowed<TJSONArray> TDSServerMethodsClient::ListofCustomer() {
  return ReadArray(PreparedCommand(FListofCustomerCommand, "TDSServerMethods.ListofCustomer"),
                   "ListofCustomer");
}

TOwnedOrBorrowed<TJSONArray> TDSServerMethodsClient::ListofDifferentTypes() {
  return ReadArray(PreparedCommand(FListofDifferentTypesCommand, "TDSServerMethods.ListofDifferentTypes"),
                   "ListofDifferentTypes");
}

// TDepartmentClient -----------------------------------------------------------------

TDepartmentClient::TDepartmentClient(TDBXConnection* ADBXConnection) : TDSAdminClient(ADBXConnection) {}

TDepartmentClient::TDepartmentClient(TDBXConnection* ADBXConnection, bool AInstanceOwner)
    : TDSAdminClient(ADBXConnection, AInstanceOwner) {}

// Same scheme as in TDSServerMethodsClient: the calls run in declaration order, before the
// members' own destructors.
TDepartmentClient::~TDepartmentClient() {
  FreeCommand(FDepartmentDefaultCommand);
  FreeCommand(FDepartmentOrderByIDCommand);
  FreeCommand(FDepartmentOrderByNameCommand);
  FreeCommand(FOrderByFieldCommand);
  FreeCommand(FGetDepartmentsOrderByCommand);
  FreeCommand(FGetDepartmentsCommand);
  FreeCommand(FInsertCommand);
  FreeCommand(FInsertAsDBXReaderCommand);
}

void TDepartmentClient::DepartmentDefault() {
  PreparedCommand(FDepartmentDefaultCommand, "TDepartment.DepartmentDefault").ExecuteUpdate();
}

void TDepartmentClient::DepartmentOrderByID() {
  PreparedCommand(FDepartmentOrderByIDCommand, "TDepartment.DepartmentOrderByID").ExecuteUpdate();
}

void TDepartmentClient::DepartmentOrderByName() {
  PreparedCommand(FDepartmentOrderByNameCommand, "TDepartment.DepartmentOrderByName").ExecuteUpdate();
}

std::string TDepartmentClient::OrderByField() {
  TDBXCommand& command = PreparedCommand(FOrderByFieldCommand, "TDepartment.OrderByField");
  command.ExecuteUpdate();
  return ValueAt(command, 0).GetWideString();
}

// The field comes in by reference so that PreparedCommand can store the command there on the first
// call and find it again later. The reader is returned under the owner flag, as the JSON results
// are.
TOwnedOrBorrowed<TDBXReader> TDepartmentClient::ReadReader(std::unique_ptr<TDBXCommand>& field, const char* text) {
  TDBXCommand& command = PreparedCommand(field, text);
  command.ExecuteUpdate();
  return ValueAt(command, 0).GetDBXReader(FInstanceOwner);
}

TOwnedOrBorrowed<TDBXReader> TDepartmentClient::GetDepartmentsOrderBy() {
  return ReadReader(FGetDepartmentsOrderByCommand, "TDepartment.GetDepartmentsOrderBy");
}

TOwnedOrBorrowed<TDBXReader> TDepartmentClient::GetDepartments() {
  return ReadReader(FGetDepartmentsCommand, "TDepartment.GetDepartments");
}

// Two of the four combinations pass: handed over with the flag true, and by reference with the
// flag false. The callers run this before preparing a command, so a mismatch never reaches the
// server. An argument handed over by unique_ptr is freed as the exception unwinds.
void TDepartmentClient::CheckOwnerFlag(bool handedOver, const char* method) const {
  if (handedOver == FInstanceOwner) return;
  throw EInvalidOperation(std::string("TDepartmentClient.") + method +
                          (FInstanceOwner ? ": this proxy owns its arguments; hand the argument over"
                                          : ": this proxy leaves its arguments to the caller; pass a reference"));
}

bool TDepartmentClient::RunInsert(std::unique_ptr<TDBXReader> reader) {
  TDBXCommand& command = PreparedCommand(FInsertCommand, "TDepartment.Insert");
  // The command's parameter always owns the one-row reader; the reader owns the list or not.
  ValueAt(command, 0).SetDBXReader(std::move(reader));
  command.ExecuteUpdate();
  return ValueAt(command, 1).GetBoolean();
}

bool TDepartmentClient::Insert(std::unique_ptr<TParams> sParams) {
  CheckOwnerFlag(true, "Insert");
  // Tested after the flag, so a null list on a proxy with the flag false is reported as an
  // ownership error, not as a missing list.
  if (!sParams) throw EInvalidOperation("TDepartmentClient.Insert needs a parameter list");
  return RunInsert(std::make_unique<TDBXParamsReader>(std::move(sParams)));
}

bool TDepartmentClient::Insert(TParams& sParams) {
  CheckOwnerFlag(false, "Insert");
  // The false tells the new reader not to own the list. RunInsert still gives the reader itself to
  // the command, which goes on referring to the caller's list after this call returns.
  return RunInsert(std::make_unique<TDBXParamsReader>(&sParams, false));
}

bool TDepartmentClient::InsertAsDBXReader(std::unique_ptr<TDBXReader> sDbxParams) {
  CheckOwnerFlag(true, "InsertAsDBXReader");
  TDBXCommand& command = PreparedCommand(FInsertAsDBXReaderCommand, "TDepartment.InsertAsDBXReader");
  ValueAt(command, 0).SetDBXReader(std::move(sDbxParams));
  command.ExecuteUpdate();
  return ValueAt(command, 1).GetBoolean();
}

bool TDepartmentClient::InsertAsDBXReader(TDBXReader& sDbxParams) {
  CheckOwnerFlag(false, "InsertAsDBXReader");
  TDBXCommand& command = PreparedCommand(FInsertAsDBXReaderCommand, "TDepartment.InsertAsDBXReader");
  // Passing a reference instead of a unique_ptr picks the overload that takes no ownership, so the
  // caller still has to free the reader.
  ValueAt(command, 0).SetDBXReader(sDbxParams);
  command.ExecuteUpdate();
  return ValueAt(command, 1).GetBoolean();
}

// TDSServerBatchClient --------------------------------------------------------------

TDSServerBatchClient::TDSServerBatchClient(TDBXConnection* ADBXConnection) : TDSAdminClient(ADBXConnection) {}

TDSServerBatchClient::TDSServerBatchClient(TDBXConnection* ADBXConnection, bool AInstanceOwner)
    : TDSAdminClient(ADBXConnection, AInstanceOwner) {}

TDSServerBatchClient::~TDSServerBatchClient() { FreeCommand(FStartBackupCommand); }

void TDSServerBatchClient::StartBackup(TDBXCallback* sMessage, const std::string& sBackupFileName) {
  TDBXCommand& command = PreparedCommand(FStartBackupCommand, "TDSServerBatch.StartBackup");
  // The callback is set before ExecuteUpdate because messages can arrive while that call is still
  // running. There is no return value; a failure can only show as an exception.
  ValueAt(command, 0).SetCallbackValue(sMessage);
  ValueAt(command, 1).SetWideString(sBackupFileName);
  command.ExecuteUpdate();
}

}  // namespace ds
