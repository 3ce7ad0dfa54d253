/*
 * Runs dscli's subcommands as server method calls on a connection that is already open.
 * PreparedCommand yields a command whose parameter list is known after Prepare; RunCall, RunRows
 * and RunPasswd fill its inputs by position and execute it, and the first two then print the
 * outputs from the same list. RunBackup goes through a proxy class instead. Failures leave as
 * exceptions.
 */
#include "CliCommands.h"

#include <string>
#include <vector>

#include "CliValues.h"
#include "PrintingCallback.h"
#include "platform/dbx/DBXCommand.h"
#include "platform/json/JSON.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/Scram.h"
#include "proxy/DSClientProxy.h"

namespace ds::cli {

namespace {

// InOut counts as an input here and as an output in RunCall's second loop, so such a parameter is
// both filled and printed.
bool IsInput(TDBXParameterDirection d) {
  return d == TDBXParameterDirection::Input || d == TDBXParameterDirection::InOut;
}

std::unique_ptr<TDBXCommand> PreparedCommand(TSQLConnection& connection, const std::string& text) {
  std::unique_ptr<TDBXCommand> command = connection.DBXConnection()->CreateCommand();
  command->SetCommandType(kDBXServerMethodCommandType);
  command->SetText(text);
  command->Prepare();
  return command;
}

// AS_GetRecords' inputs: provider, count, options, params, rows to skip.
constexpr int32_t kAllRows = -1;
constexpr int32_t kMetaData = 1;

}  // namespace

void RunCall(TSQLConnection& connection, const TCliOptions& options, std::ostream& out) {
  // CheckCommandArgs has made sure that Args[0] exists; the method's own arguments start at
  // Args[1].
  const std::string& text = options.Args[0];
  std::unique_ptr<TDBXCommand> command = PreparedCommand(connection, text);
  TDBXParameterList& params = command->Parameters();
  // A callback parameter gets a printing callback; every other input takes the next argument.
  TDBXCallbackRef printer(NewCallback<TPrintingCallback>(out));
  std::vector<TDBXParameter*> inputs;
  for (int i = 0; i < params.Count(); ++i) {
    TDBXParameter& p = params.Parameter(i);
    if (!IsInput(p.ValueType().ParameterDirection)) continue;
    if (p.ValueType().DataType == TDBXDataType::Callback) {
      // Only the raw pointer is passed, so printer has to stay in scope until ExecuteUpdate has
      // returned.
      p.Value().SetCallbackValue(printer.get());
    } else {
      inputs.push_back(&p);
    }
  }
  // The method's name is not an argument: three entries in Args give two. Too few or too many are
  // refused before the method runs.
  const size_t given = options.Args.size() - 1;
  if (given != inputs.size())
    throw EInvalidOperation(text + " takes " + std::to_string(inputs.size()) + " argument(s), " +
                            std::to_string(given) + " given");
  for (size_t i = 0; i < inputs.size(); ++i) SetArgument(inputs[i]->Value(), options.Args[i + 1]);
  command->ExecuteUpdate();

  std::vector<TDBXParameter*> outputs;
  for (int i = 0; i < params.Count(); ++i)
    if (params.Parameter(i).ValueType().ParameterDirection != TDBXParameterDirection::Input)
      outputs.push_back(&params.Parameter(i));
  // One output is printed bare, several as one object keyed by parameter name, and without outputs
  // nothing is printed.
  if (outputs.size() == 1) {
    WriteValueJSON(out, outputs[0]->Value());
    out << "\n";
  } else if (!outputs.empty()) {
    out << "{";
    for (size_t i = 0; i < outputs.size(); ++i) {
      out << (i ? "," : "") << WriteJSON(TJSONString(outputs[i]->ValueType().Name)) << ":";
      WriteValueJSON(out, outputs[i]->Value());
    }
    out << "}\n";
  }
}

void RunRows(TSQLConnection& connection, const TCliOptions& options, std::ostream& out) {
  std::unique_ptr<TDBXCommand> command = PreparedCommand(connection, options.Args[0] + ".AS_GetRecords");
  TDBXParameterList& params = command->Parameters();
  // Indexes 0 to 5 are used below, five inputs and then the rows, so a shorter list is refused
  // before any is touched.
  if (params.Count() < 6) throw TDBXError(options.Args[0] + ".AS_GetRecords has an unexpected parameter list");
  params.Parameter(0).Value().SetWideString(options.Args[1]);
  params.Parameter(1).Value().SetInt32(kAllRows);
  params.Parameter(2).Value().SetInt32(kMetaData);
  params.Parameter(3).Value().SetJSONValue(std::make_unique<TJSONNull>());
  params.Parameter(4).Value().SetInt32(0);
  command->ExecuteUpdate();
  TOwnedOrBorrowed<TDBXReader> reader = params.Parameter(5).Value().GetDBXReader(true);
  if (!reader) throw TDBXError("The provider " + options.Args[1] + " sent no rows");
  if (options.Csv) {
    WriteReaderCsv(out, *reader);
  } else {
    WriteReaderJSON(out, *reader);
    out << "\n";
  }
}

void RunBackup(TSQLConnection& connection, const TCliOptions& options, std::ostream& out) {
  TDBXCallbackRef printer(NewCallback<TPrintingCallback>(out));
  TDSServerBatchClient proxy(connection.DBXConnection());
  proxy.StartBackup(printer.get(), options.Args[0]);
}

}  // namespace ds::cli

namespace ds::cli {

void RunPasswd(TSQLConnection& connection, const std::string& newPassword, std::ostream& out) {
  // The last use of newPassword: the parameters are filled from the derived verifier alone.
  const wire::TScramVerifier verifier = wire::MakeScramVerifier(newPassword);
  std::unique_ptr<TDBXCommand> command = PreparedCommand(connection, "TDSUserMethods.ChangePassword");
  TDBXParameterList& params = command->Parameters();
  // The order of these four is fixed by position. Salt and keys are bytes, hence Base64 to travel
  // as strings.
  params.Parameter(0).Value().SetWideString(wire::Base64Encode(verifier.Salt));
  params.Parameter(1).Value().SetInt32(verifier.Iterations);
  params.Parameter(2).Value().SetWideString(wire::Base64Encode(verifier.StoredKey));
  params.Parameter(3).Value().SetWideString(wire::Base64Encode(verifier.ServerKey));
  command->ExecuteUpdate();
  // Reached only when ExecuteUpdate has not thrown.
  out << "password changed\n";
}

}  // namespace ds::cli
