#include "ApplyCommand.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/db/ApplyId.h"
#include "platform/dbx/DBXCommand.h"
#include "platform/json/JSON.h"
#include "platform/sys/Exceptions.h"

namespace ds::cli {
namespace {

// A broken link is settled within this time: the server may be restarting, or the apply
// still running elsewhere.
constexpr std::chrono::seconds kSettleTime{120};
// A delta the server has not applied is sent again under a new id this often at most.
constexpr int kSends = 3;

std::string ReadDeltaFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Exception("Cannot open the delta file " + path);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file.good() && !file.eof()) throw Exception("Cannot read the delta file " + path);
  return text.str();
}

size_t ChangeCountOf(const std::string& text, const std::string& path) {
  TJSONValuePtr delta = TJSONObject::ParseJSONValue(text);
  const auto* object = dynamic_cast<const TJSONObject*>(delta.get());
  const auto* changes = object ? dynamic_cast<const TJSONArray*>(object->GetValue("Changes")) : nullptr;
  if (!changes) throw EConvertError("The delta file " + path + " is not a JSON object with a \"Changes\" array");
  return static_cast<size_t>(changes->Size());
}

// A value of the server's answer, which lives only as long as its command.
TJSONValuePtr Copy(const TJSONValue* value) {
  if (!value) throw TDBXError("The server's answer to the apply is missing");
  return TJSONObject::ParseJSONValue(WriteJSON(*value));
}

std::unique_ptr<TDBXCommand> Prepared(TSQLConnection& connection, const std::string& text) {
  connection.Open();  // again after a broken link
  std::unique_ptr<TDBXCommand> command = connection.DBXConnection()->CreateCommand();
  command->SetCommandType(kDBXServerMethodCommandType);
  command->SetText(text);
  command->Prepare();
  return command;
}

// What an apply came to: its answer, or nothing when it was not applied.
struct TSent {
  bool Applied = false;
  TJSONValuePtr Answer;
};

// Asks what became of id until it is known, reconnecting while the server cannot be reached.
TSent Settle(TSQLConnection& connection, const std::string& serverClass, const std::string& id) {
  const auto deadline = std::chrono::steady_clock::now() + kSettleTime;
  for (;;) {
    try {
      auto command = Prepared(connection, serverClass + ".AS_ApplyOutcome");
      command->Parameters().Parameter(0).Value().SetWideString(id);
      command->ExecuteUpdate();
      const auto* answer = dynamic_cast<const TJSONObject*>(command->Parameters().Parameter(1).Value().GetJSONValue());
      const TJSONValue* state = answer ? answer->GetValue("State") : nullptr;
      if (!state) throw TDBXError(serverClass + ".AS_ApplyOutcome returned no answer");
      const std::string name = state->Value();
      if (name == "done") return {true, Copy(answer->GetValue("Answer"))};
      if (name == "not-applied") return {};
      if (name == "failed") {
        const auto* error = dynamic_cast<const TJSONObject*>(answer->GetValue("Error"));
        const TJSONValue* message = error ? error->GetValue("Message") : nullptr;
        throw EDatabaseError(message ? message->Value() : "The apply failed");
      }
      if (name != "running") throw TDBXError("Unknown apply state '" + name + "'");
    } catch (const EDSTransportError&) {
      if (std::chrono::steady_clock::now() >= deadline) throw;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (std::chrono::steady_clock::now() >= deadline)
      throw EDatabaseError("The server is still applying the delta sent under " + id + "; ask again later");
  }
}

// Tells the server that the answer of id is here, so that it does not keep the outcome for
// a day; a server that cannot take it keeps it, as before.
void Forget(TSQLConnection& connection, const std::string& serverClass, const std::string& id) noexcept {
  try {
    auto command = Prepared(connection, serverClass + ".AS_ForgetApplies");
    TJSONArray ids;
    ids.Add(std::make_unique<TJSONString>(id));
    command->Parameters().Parameter(0).Value().SetJSONValue(ids);
    command->ExecuteUpdate();
  } catch (const std::exception&) {
  }
}

// forgets: set when the server takes settled ids (it forgets outcomes when told).
TSent Send(TSQLConnection& connection, const TCliOptions& options, const std::string& text, const std::string& id,
           bool& forgets) {
  auto command = Prepared(connection, options.Args[0] + ".AS_ApplyUpdates");
  TDBXParameterList& params = command->Parameters();
  const int count = params.Count();
  if (count < 5) throw TDBXError(options.Args[0] + ".AS_ApplyUpdates takes no apply id on this server");
  forgets = count >= 6;  // inputs a later server adds after the settled ids are left null
  params.Parameter(0).Value().SetWideString(options.Args[1]);
  params.Parameter(1).Value().SetJSONText(text);  // outside text: the server checks it
  params.Parameter(2).Value().SetInt32(-1);
  params.Parameter(3).Value().SetWideString(id);
  if (forgets) params.Parameter(4).Value().SetNull();  // a one-shot client has no earlier applies
  try {
    command->ExecuteUpdate();
  } catch (const EDSTransportError& e) {
    std::cerr << "dscli: " << e.what() << "; asking the server what became of apply " << id << "\n";
    return Settle(connection, options.Args[0], id);
  }
  return {true, Copy(params.Parameter(count - 1).Value().GetJSONValue())};
}

// Send, and once its answer (or its error) is here, the server told so.
TSent SendAndForget(TSQLConnection& connection, const TCliOptions& options, const std::string& text,
                    const std::string& id) {
  bool forgets = false;
  TSent sent;
  try {
    sent = Send(connection, options, text, id, forgets);
  } catch (const EDSTransportError&) {
    throw;  // no answer: the outcome stays for a later ask
  } catch (const Exception&) {
    if (forgets) Forget(connection, options.Args[0], id);
    throw;
  }
  if (forgets && sent.Applied) Forget(connection, options.Args[0], id);
  return sent;
}

int64_t IntOf(const TJSONObject& object, const char* name) {
  const TJSONValue* value = object.GetValue(name);
  return value ? std::stoll(WriteJSON(*value)) : 0;
}

}  // namespace

int RunApply(TSQLConnection& connection, const TCliOptions& options, std::ostream& out) {
  const std::string& path = options.Args[2];
  const std::string text = ReadDeltaFile(path);
  const size_t changes = ChangeCountOf(text, path);
  for (int sends = 1;; ++sends) {
    const std::string id = NewApplyId();
    TSent sent = SendAndForget(connection, options, text, id);
    if (!sent.Applied) {
      if (sends == kSends) throw EDatabaseError("The delta was not applied after " + std::to_string(kSends) + " tries");
      std::cerr << "dscli: apply " << id << " was not applied; sending it again\n";
      continue;
    }
    const auto* answer = dynamic_cast<const TJSONObject*>(sent.Answer.get());
    if (!answer) throw TDBXError("The server's answer to the apply is not a JSON object");
    const int64_t refused = IntOf(*answer, "ErrorCount");
    const TJSONValue* rolledBack = answer->GetValue("RolledBack");
    const bool rolled = rolledBack && WriteJSON(*rolledBack) == "true";
    const TJSONValue* errors = answer->GetValue("Errors");
    const int64_t accepted = rolled ? 0 : static_cast<int64_t>(changes) - refused;
    out << "{\"ApplyId\":\"" << id << "\",\"Changes\":" << changes << ",\"Accepted\":" << accepted
        << ",\"ErrorCount\":" << refused << ",\"RolledBack\":" << (rolled ? "true" : "false")
        << ",\"Errors\":" << (errors ? WriteJSON(*errors) : std::string("[]")) << "}\n";
    return accepted == static_cast<int64_t>(changes) ? 0 : kExitSomeRefused;
  }
}

}  // namespace ds::cli
