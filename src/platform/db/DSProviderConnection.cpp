#include "platform/db/DSProviderConnection.h"

#include <map>

#include "platform/db/DBXReaderPacket.h"
#include "platform/db/Delta.h"
#include "platform/sys/AnsiCodePage.h"
#include "platform/dbx/DBXCommand.h"
#include "platform/dbx/DBXConnection.h"
#include "platform/dbx/SQLConnection.h"
#include "platform/sys/StrUtils.h"

namespace ds {

// Keyed by the bare method name, without the server class, so entries are valid for one class name
// only.
struct TDSProviderConnection::TCommands {
  std::map<std::string, std::unique_ptr<TDBXCommand>> ByMethod;
};

namespace {

// The encoding follows the type the parameter already has, so the command must be prepared first.
void SetText(TDBXWritableValue& v, const std::string& text) {
  if (v.DataType() == TDBXDataType::AnsiString) {
    v.SetAnsiString(Utf8ToAnsi(text));
  } else {
    v.SetWideString(text);
  }
}

// Keeps list order. A parameter of type ftUnknown still reports that type, but its value is
// written as wide text.
TJSONValuePtr ParamsToJSON(const TParams& params) {
  auto array = std::make_unique<TJSONArray>();
  for (const auto& p : params) {
    auto obj = std::make_unique<TJSONObject>();
    obj->AddPair("Name", p->Name());
    obj->AddPair("DataType", FieldTypeIdent(p->DataType()));
    obj->AddPair("Value", VariantToJSON(p->Value(), p->DataType() == ftUnknown ? ftWideString : p->DataType()));
    array->Add(std::move(obj));
  }
  return array;
}

}  // namespace

TDSProviderConnection::TDSProviderConnection() = default;

// Going through the setter also removes the disconnect handler, which captures this and must not
// outlive the object.
TDSProviderConnection::~TDSProviderConnection() { SetSQLConnection(nullptr); }

void TDSProviderConnection::SetServerClassName(std::string name) {
  // The cached commands carry the old class name in their text.
  DropCommands();
  FServerClassName = std::move(name);
}

void TDSProviderConnection::SetSQLConnection(TSQLConnection* connection) {
  if (connection == FSQLConnection) return;
  DropCommands();
  if (FSQLConnection && FHandlerId) FSQLConnection->RemoveHandler(FHandlerId);
  FHandlerId = 0;
  FSQLConnection = connection;
  if (FSQLConnection) FHandlerId = FSQLConnection->AddBeforeDisconnect([this] {
    ForgetSettled();
    DropCommands();
  });
}

bool TDSProviderConnection::Connected() const { return FSQLConnection && FSQLConnection->Connected(); }

bool TDSProviderConnection::LinkUp() const {
  const TDBXConnection* connection = FSQLConnection ? FSQLConnection->DBXConnection() : nullptr;
  return connection && connection->IsOpen() && !connection->PeerHasClosed();
}

void TDSProviderConnection::DropCommands() { FCommands.reset(); }

// The reference stays valid until DropCommands runs or a closed command is replaced, so callers
// fetch it anew for each request.
TDBXCommand& TDSProviderConnection::Command(const char* method) {
  if (!FSQLConnection) throw EDatabaseError(FormatS("%s: Missing SQL connection", {FName}));
  FSQLConnection->Open();  // reconnects when the link broke or the server closed it
  // Checked after Open, since a disconnect handler running during it would reset the map.
  if (!FCommands) FCommands = std::make_unique<TCommands>();
  auto& slot = FCommands->ByMethod[method];
  if (!slot || slot->IsClosed()) {
    slot.reset();
    TDBXConnection* connection = FSQLConnection->DBXConnection();
    if (!connection) throw EDatabaseError(FormatS("%s: Missing SQL connection", {FName}));
    auto command = connection->CreateCommand();
    command->SetCommandType(kDBXServerMethodCommandType);
    command->SetText(FServerClassName + "." + method);
    command->Prepare();
    // Stored only once prepared: if a step above throws, the slot stays null and the next call
    // starts over.
    slot = std::move(command);
  }
  return *slot;
}

namespace {

// Protects the fixed indexes used by the callers, such as p[5] in AS_GetRecords.
void CheckParameterCount(TDBXCommand& command, int wanted) {
  if (command.Parameters().Count() != wanted) {
    throw TDBXError(FormatS("%s does not take the provider parameters", {command.Text()}));
  }
}

}  // namespace

std::unique_ptr<TDataPacket> TDSProviderConnection::AS_GetRecords(const std::string& providerName, int count,
                                                                  int options, const TParams& params, int skip) {
  // A reset only tells the session to drop what it keeps; a session whose link is down keeps
  // nothing, so it is never worth connecting (or waiting on a dead link) for.
  if ((options & grReset) && !LinkUp()) return nullptr;
  TDBXCommand& command = Command("AS_GetRecords");
  CheckParameterCount(command, 6);
  TDBXParameterList& p = command.Parameters();
  SetText(p[0].Value(), providerName);
  p[1].Value().SetInt32(count);
  p[2].Value().SetInt32(options);
  p[3].Value().SetJSONValue(ParamsToJSON(params));
  p[4].Value().SetInt32(skip);
  command.ExecuteUpdate();
  TOwnedOrBorrowed<TDBXReader> reader = p[5].Value().GetDBXReader(false);
  if (!reader) throw TDBXError(FormatS("%s returned no rows", {command.Text()}));
  return std::make_unique<TDBXReaderPacket>(std::move(reader));
}

TApplyResult TDSProviderConnection::AS_ApplyUpdates(const std::string& providerName, const TDelta& delta,
                                                    int maxErrors) {
  // The view lets a TDelta take the same path as any other delta source.
  return ApplyDelta(providerName, TDeltaView(delta), maxErrors);
}

TApplyResult TDSProviderConnection::ApplyDelta(const std::string& providerName, const IDeltaSource& delta,
                                               int maxErrors) {
  return ApplyDeltaWithId(providerName, delta, maxErrors, std::string());
}

TApplyResult TDSProviderConnection::ApplyDeltaWithId(const std::string& providerName, const IDeltaSource& delta,
                                                     int maxErrors, const std::string& applyId) {
  TDBXCommand& command = Command("AS_ApplyUpdates");
  // A server that keeps no outcomes takes no id (four parameters), an older one that does no
  // settled ids (five); inputs a later server adds after them are left null.
  const int count = command.Parameters().Count();
  if (count < 4) CheckParameterCount(command, 4);
  TDBXParameterList& p = command.Parameters();
  SetText(p[0].Value(), providerName);
  // The delta goes out as the text written straight from the changes: no tree in between.
  std::string text;
  delta.AppendJSON(text);
  p[1].Value().SetJSONText(std::move(text), true);
  p[2].Value().SetInt32(maxErrors);
  const bool withId = count >= 5 && !applyId.empty();
  const bool acknowledges = count >= 6 && withId;
  if (count >= 5) {
    if (withId) {
      p[3].Value().SetWideString(applyId);
    } else {
      p[3].Value().SetNull();
    }
  }
  const std::vector<std::string> settled = acknowledges ? FSettled.Batch() : std::vector<std::string>();
  if (count >= 6) {
    if (settled.empty()) {
      p[4].Value().SetNull();
    } else {
      p[4].Value().SetJSONValue(TSettledApplies::ToJSON(settled));
    }
  }
  try {
    command.ExecuteUpdate();
  } catch (const EDSTransportError& e) {
    p[1].Value().SetNull();
    // Sent, perhaps applied: only the server can say, once it is reached again.
    if (withId)
      throw EApplyOutcomeUnknown(e.Message() +
                                 ". The changes were sent; whether the server applied them is asked as soon as it "
                                 "is reached again");
    throw;
  } catch (const Exception& e) {
    p[1].Value().SetNull();
    // Committed where the server could not yet confirm it would outlive a failover: asked
    // again by its id, as after a broken link (and so not settled yet).
    const auto* server = dynamic_cast<const EDSServerError*>(&e);
    if (withId && server && server->ServerClassName() == "EApplyOutcomeUnknown")
      throw EApplyOutcomeUnknown(e.Message() + ". Whether the changes were kept is asked again before the next apply");
    // The server's error is this apply's answer; whether it took the settled ids is not
    // known, so they are told again.
    if (acknowledges) FSettled.Add(applyId);
    throw;
  }
  p[1].Value().SetNull();  // the text of a large delta is not kept until the next apply
  if (acknowledges) {
    FSettled.Told(settled.size());
    FSettled.Add(applyId);
  }
  TJSONValue* answer = p[count - 1].Value().GetJSONValue();
  if (!answer) throw TDBXError(FormatS("%s returned no answer", {command.Text()}));
  return ApplyResultFromJSON(*answer, delta.Fields(), delta.ChangeCount());
}

TApplyOutcome TDSProviderConnection::ApplyOutcome(const std::string& applyId, const std::vector<TColumnMeta>& fields,
                                                  size_t changeCount) {
  TDBXCommand& command = Command("AS_ApplyOutcome");
  CheckParameterCount(command, 2);
  TDBXParameterList& p = command.Parameters();
  p[0].Value().SetWideString(applyId);
  command.ExecuteUpdate();
  const TJSONObject* answer = dynamic_cast<const TJSONObject*>(p[1].Value().GetJSONValue());
  const TJSONValue* state = answer ? answer->GetValue("State") : nullptr;
  if (!state) throw TDBXError(FormatS("%s returned no answer", {command.Text()}));
  TApplyOutcome outcome;
  const std::string name = state->Value();
  if (name == "done") {
    const TJSONValue* result = answer->GetValue("Answer");
    if (!result) throw TDBXError(FormatS("%s returned no answer", {command.Text()}));
    outcome.State = TApplyOutcome::TState::Done;
    outcome.Result = ApplyResultFromJSON(*result, fields, changeCount);
  } else if (name == "failed") {
    const auto* error = dynamic_cast<const TJSONObject*>(answer->GetValue("Error"));
    const TJSONValue* errorClass = error ? error->GetValue("Class") : nullptr;
    const TJSONValue* message = error ? error->GetValue("Message") : nullptr;
    if (!errorClass || !message) throw TDBXError(FormatS("%s returned a failure without its error", {command.Text()}));
    outcome.State = TApplyOutcome::TState::Failed;
    outcome.ErrorClass = errorClass->Value();
    outcome.ErrorMessage = message->Value();
  } else if (name == "running") {
    outcome.State = TApplyOutcome::TState::Running;
  } else if (name == "not-applied") {
    outcome.State = TApplyOutcome::TState::NotApplied;
  } else {
    throw TDBXError(FormatS("%s returned the unknown state '%s'", {command.Text(), name}));
  }
  // A not-applied mark stays on the server its full time (it refuses that id's request
  // should it still arrive): only a done or failed outcome is worth telling.
  if (outcome.State == TApplyOutcome::TState::Done || outcome.State == TApplyOutcome::TState::Failed)
    FSettled.Add(applyId);
  return outcome;
}

void TDSProviderConnection::ForgetSettled() noexcept {
  // Only on a live link: a broken one has nobody to tell, and the outcomes expire anyway.
  while (!FSettled.Empty() && LinkUp()) {
    try {
      TDBXCommand& command = Command("AS_ForgetApplies");
      CheckParameterCount(command, 1);
      const std::vector<std::string> ids = FSettled.Batch();
      command.Parameters()[0].Value().SetJSONValue(TSettledApplies::ToJSON(ids));
      command.ExecuteUpdate();
      FSettled.Told(ids.size());
    } catch (const std::exception&) {
      return;  // a server that cannot take them keeps them for their day, as before
    }
  }
}

}  // namespace ds
