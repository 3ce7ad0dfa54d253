/*
 * Runs each server call as a strict exchange on one transport: a method text is prepared on first
 * use, executed, and then callbacks are answered until a result or an error ends the call. A
 * reader result arrives with its first rows, and ReadAll fetches the rest by the reader's id, so
 * pass it to the client whose Call returned it.
 */
#include "RawClient.h"

#include "platform/sys/Exceptions.h"

namespace ds::test {

std::vector<wire::TOrdinalValue> TRawClient::Call(const std::string& text, std::vector<wire::TOrdinalValue> args,
                                                  const TCallbackAnswer& onCallback) {
  auto found = FCommands.find(text);
  if (found == FCommands.end()) {
    FTransport->Send(wire::TPrepareMsg{text});
    wire::TMessage reply = FTransport->Receive();
    // Raising before the emplace keeps a refused text out of the cache, so the next call prepares
    // it again.
    if (auto* error = std::get_if<wire::TErrorMsg>(&reply)) wire::RaiseServerError(*error);
    found = FCommands.emplace(text, std::get<wire::TPreparedMsg>(reply).Command).first;
  }
  FTransport->Send(wire::TExecuteMsg{found->second, std::move(args)});
  for (;;) {
    wire::TMessage reply = FTransport->Receive();
    if (auto* result = std::get_if<wire::TResultMsg>(&reply)) return std::move(result->Values);
    if (auto* error = std::get_if<wire::TErrorMsg>(&reply)) wire::RaiseServerError(*error);
    auto& callback = std::get<wire::TCallbackMsg>(reply);
    try {
      // Thrown inside the try so the server gets an error answer instead of waiting; the loop then
      // still reads the call's outcome.
      if (!onCallback) throw EAbstractError("No callback expected");
      TJSONValuePtr answer = onCallback(*callback.Arg);
      FTransport->Send(wire::TCallbackResultMsg{answer ? std::move(answer) : std::make_unique<TJSONNull>()});
    } catch (const Exception& e) {
      FTransport->Send(wire::TCallbackErrorMsg{e.ClassName(), e.Message()});
    }
  }
}

std::vector<wire::TWireRow> TRawClient::ReadAll(const wire::TWireValue& value) {
  const auto& reader = value.AsReader();
  std::vector<wire::TWireRow> rows = reader->Rows;
  bool eof = reader->Eof;
  while (!eof) {
    FTransport->Send(wire::TFetchMsg{reader->Id});
    wire::TMessage reply = FTransport->Receive();
    if (auto* error = std::get_if<wire::TErrorMsg>(&reply)) wire::RaiseServerError(*error);
    auto& chunk = std::get<wire::TRowsMsg>(reply);
    for (auto& row : chunk.Rows) rows.push_back(std::move(row));
    eof = chunk.Eof;
  }
  return rows;
}

}  // namespace ds::test
