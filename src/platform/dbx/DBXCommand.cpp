/*
 * Runs a server method through the connection's session: Prepare turns the command text into a
 * server handle and a typed parameter list, and ExecuteUpdate sends the input values and writes
 * the results back into that same list. While a call runs, the session passes callback requests to
 * ServeCallback, which finds the target among those parameters by ordinal. FServerCommand doubles
 * as the prepared flag, with zero meaning unprepared. Close ends the command from its own side and
 * tells the server and the connection; Detach is the connection's way to end it and tells neither.
 */
#include "DBXCommand.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/sys/AnsiCodePage.h"
#include "platform/dbx/DBXConnection.h"
#include "platform/dbx/DBXSession.h"
#include "platform/dbx/DBXWireValues.h"
#include "platform/json/JSONMarshal.h"
#include "platform/json/JSONUnMarshal.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/WireErrors.h"

namespace ds {

namespace {

bool IsInput(TDBXParameterDirection direction) {
  return direction == TDBXParameterDirection::Input || direction == TDBXParameterDirection::InOut;
}

// Runs the callback the parameter holds. The argument lives only for the call; the answer
// goes to the server and is freed once sent; an exception becomes the callback's error.
wire::TMessage ServeCallback(TDBXParameterList& parameters, wire::TCallbackMsg& request) {
  try {
    // An ordinal out of range throws here, inside the try, so the server gets a callback error as
    // its answer.
    TDBXWritableValue& value = parameters.Parameter(request.Ordinal).Value();
    TDBXCallback* target = value.DataType() == TDBXDataType::Callback ? value.GetCallbackValue() : nullptr;
    if (!target)
      throw TDBXError("The parameter at ordinal " + std::to_string(request.Ordinal) + " holds no callback");
    // Kept alive for the call even if the callback's code replaces the parameter's value.
    TDBXCallbackRef hold(target);
    TJSONValuePtr arg = std::move(request.Arg);
    if (request.Kind == wire::TCallbackKind::Json) {
      TJSONValuePtr answer = target->Execute(static_cast<const TJSONValue*>(arg.get()));
      arg.reset();
      // Must come before the check below, which dereferences the answer.
      if (!answer) answer = std::make_unique<TJSONNull>();
      CheckSendableJSON(*answer);
      return wire::TCallbackResultMsg{std::move(answer)};
    }
    TObjectPtr object = TJSONUnMarshal().Unmarshal(arg.get());
    arg.reset();
    TObjectPtr answer = target->Execute(object.get());
    object.reset();
    TJSONValuePtr form = TJSONMarshal().Marshal(answer.get());
    CheckSendableJSON(*form);
    return wire::TCallbackResultMsg{std::move(form)};
  } catch (const Exception& error) {
    // Keeps the error's own class name; the handlers below have none to pass on and send
    // "Exception".
    return wire::TCallbackErrorMsg{error.ClassName(), error.Message()};
  } catch (const std::exception& error) {
    return wire::TCallbackErrorMsg{"Exception", error.what()};
  } catch (...) {
    return wire::TCallbackErrorMsg{"Exception", "Unknown exception in a callback"};
  }
}

}  // namespace

TDBXCommand::TDBXCommand(TDBXConnection& connection) : FConnection(&connection), FClientCommand(*this) {}

TDBXCommand::~TDBXCommand() { Close(); }

void TDBXCommand::SetCommandType(std::string commandType) {
  CheckUsable("Setting the command type");
  FCommandType = std::move(commandType);
}

void TDBXCommand::SetText(std::string text) {
  CheckUsable("Setting the command text");
  FText = std::move(text);
}

void TDBXCommand::CheckUsable(const char* operation) const {
  if (FClosed || !FConnection) throw TDBXError(std::string(operation) + " refused: the command is closed");
}

TDBXParameterList& TDBXCommand::Parameters() {
  CheckUsable("Reading the parameters");
  return FParameters;
}

void TDBXCommand::Prepare() {
  CheckUsable("Prepare");
  if (IsPrepared()) throw TDBXError("The command " + FText + " is prepared already");
  if (FCommandType != kDBXServerMethodCommandType)
    throw TDBXError("Command type '" + FCommandType + "' is not supported");
  if (FText.empty()) throw TDBXError("The command has no text");
  if (!IsValidUtf8(FText)) throw TDBXError("The command text is not valid UTF-8");
  wire::TPreparedMsg prepared = FConnection->Session().Prepare(FText);
  ++FConnection->FPrepareCount;
  std::vector<TDBXValueType> types;
  // Ordinals must run 0, 1, 2 and so on, because ExecuteUpdate uses the list position as the wire
  // ordinal. A reply with ordinals 0, 2 fails at i = 1, before the old parameter list is touched.
  for (size_t i = 0; i < prepared.Params.size(); ++i) {
    if (prepared.Params[i].Ordinal != static_cast<int32_t>(i))
      throw wire::EWireProtocolError("The parameters of " + FText + " are not in ordinal order");
    types.push_back(FromWireParam(prepared.Params[i]));
  }
  FParameters.Clear();
  for (auto& type : types) FParameters.Add(std::make_unique<TDBXParameter>(std::move(type), &FClientCommand));
  // Set last: a nonzero handle makes IsPrepared true, so a failure above leaves the command
  // unprepared.
  FServerCommand = prepared.Command;
}

void TDBXCommand::ExecuteUpdate() {
  CheckUsable("ExecuteUpdate");
  if (!IsPrepared()) throw TDBXError("The command " + FText + " must be prepared before it runs");
  TDBXConnection& connection = *FConnection;
  wire::TExecuteMsg request;
  request.Command = FServerCommand;
  for (int i = 0; i < FParameters.Count(); ++i) {
    TDBXParameter& parameter = FParameters.Parameter(i);
    // Skipped parameters leave gaps in the ordinals sent: for Input, Output, InOut, ReturnValue
    // the request carries 0 and 2.
    if (!IsInput(parameter.ValueType().ParameterDirection)) continue;
    int64_t callbackId = 0;
    // The counter belongs to the connection and starts at 1, so its commands do not reuse each
    // other's ids; other arguments pass 0.
    if (parameter.Value().DataType() == TDBXDataType::Callback) callbackId = connection.FNextCallbackId++;
    // The parameters stay as they are until the request has gone out (Execute sends first).
    request.Args.push_back(wire::TOrdinalValue{i, ToWireArgument(parameter.Value(), callbackId)});
  }
  // The lambda reads FParameters during the call, so the command must stay alive until Execute
  // returns.
  wire::TResultMsg result = connection.Session().Execute(
      std::move(request), [this](wire::TCallbackMsg& callback) { return ServeCallback(FParameters, callback); });
  std::weak_ptr<TDBXSession> session = connection.SessionRef();
  for (auto& output : result.Values) {
    if (output.Ordinal < 0 || output.Ordinal >= FParameters.Count())
      throw wire::EWireProtocolError("The result of " + FText + " names ordinal " +
                                     std::to_string(output.Ordinal));
    // Outputs are stored one at a time: if a later one names a bad ordinal, those before it keep
    // their new values.
    AssignWireValue(FParameters.Parameter(output.Ordinal).Value(), std::move(output.Value), session);
  }
}

void TDBXCommand::Close() {
  if (FClosed) return;
  // Set before the values are freed, so that a Close reached again from a callback's destructor
  // returns at once.
  FClosed = true;
  // Freeing the values releases what they keep: readers close, callbacks get their
  // reference back.
  FParameters.Clear();
  if (FConnection) {
    if (FServerCommand != 0) FConnection->Session().CloseCommand(FServerCommand);
    // The connection holds a raw pointer to this command and would otherwise call Detach on it
    // after it is gone.
    FConnection->Forget(*this);
    FConnection = nullptr;
  }
  FServerCommand = 0;
}

void TDBXCommand::Detach() {
  // Makes the Close in the destructor return early, so a command that outlives its connection does
  // not reach back to it.
  FClosed = true;
  FParameters.Clear();
  FConnection = nullptr;
  FServerCommand = 0;
}

}  // namespace ds
