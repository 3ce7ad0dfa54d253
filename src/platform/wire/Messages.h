#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/json/JSON.h"
#include "platform/wire/WireLimits.h"
#include "platform/wire/WireTypes.h"
#include "platform/wire/WireValue.h"

namespace ds::wire {

// Client to server ----------------------------------------------------------------

/// SCRAM client-first-message ("n,,n=user,r=nonce").
struct TAuthStartMsg { std::string Scram; };
/// SCRAM client-final-message ("c=biws,r=...,p=proof").
struct TAuthFinishMsg { std::string Scram; };
/// The one command type the server runs: a call of a server method.
inline constexpr const char* kServerMethodCommandType = "DataServer.ServerMethod";
/// Asks for the parameter list of "Class.Method" under a command type.
struct TPrepareMsg {
  std::string Text;
  std::string Kind = kServerMethodCommandType;
};
/// A value at an ordinal of a command's parameter list.
struct TOrdinalValue {
  int32_t Ordinal = 0;
  TWireValue Value;
};
/// Runs a prepared command with its input values.
struct TExecuteMsg {
  int64_t Command = 0;
  std::vector<TOrdinalValue> Args;
};
/// The client's answer to a callback request: a JSON value (TJSONNull for nothing).
struct TCallbackResultMsg { TJSONValuePtr Value; };
/// The client's callback raised: its class name and message.
struct TCallbackErrorMsg {
  std::string ClassName;
  std::string Message;
};
/// Asks for the next chunk of a server reader.
struct TFetchMsg { int64_t Reader = 0; };
/// Closes a server reader before its end.
struct TCloseReaderMsg { int64_t Reader = 0; };
/// Closes a prepared command.
struct TCloseCommandMsg { int64_t Command = 0; };
/// Ends the session.
struct TByeMsg {};

// Server to client ----------------------------------------------------------------

/// SCRAM server-first-message ("r=...,s=salt,i=4096").
struct TAuthChallengeMsg { std::string Scram; };
/// SCRAM server-final-message ("v=signature"); the session is now authenticated. MaxMessage:
/// the largest message, in bytes, the server takes and sends from now on (a message longer
/// than a frame travels in several); a server that does not say takes single frames only.
/// EmbeddedJSON: the server reads json values embedded in a call ("j"); one that does not say
/// reads them as strings only.
struct TAuthDoneMsg {
  std::string Scram;
  uint64_t MaxMessage = kMaxFrameSize;
  bool EmbeddedJSON = false;
};
/// One parameter of a prepared command.
struct TParamDesc {
  std::string Name;
  TDataType Type = TDataType::Int32;
  TParamDirection Direction = TParamDirection::In;
  int32_t Ordinal = 0;
  bool operator==(const TParamDesc&) const = default;
};
/// The answer to prepare: a command handle and its parameters by ordinal.
struct TPreparedMsg {
  int64_t Command = 0;
  std::vector<TParamDesc> Params;
};
/// The end of an execute: out, inout and return values by ordinal.
struct TResultMsg {
  int64_t Command = 0;
  std::vector<TOrdinalValue> Values;
};
/// The server calls the callback held by the parameter at Ordinal; the client must answer.
struct TCallbackMsg {
  int64_t Command = 0;
  int32_t Ordinal = 0;
  TCallbackKind Kind = TCallbackKind::Json;
  TJSONValuePtr Arg;
};
/// The next chunk of a server reader.
struct TRowsMsg {
  int64_t Reader = 0;
  std::vector<TWireRow> Rows;
  bool Eof = true;
  /// The rows already encoded (AppendEncodedRow); when not empty it is sent instead of Rows.
  std::string EncodedRows;
};
/// A request that has no data to return succeeded.
struct TOkMsg {};
/// A request failed: the exception's class name and message. Fatal: the server closes next.
struct TErrorMsg {
  std::string ClassName;
  std::string Message;
  bool Fatal = false;
};
/// Sent at a fixed interval while a long call runs, so the client knows the server lives.
struct TKeepGoingMsg {};

/// Every message kind.
using TMessage = std::variant<TAuthStartMsg, TAuthFinishMsg, TPrepareMsg, TExecuteMsg,
                              TCallbackResultMsg, TCallbackErrorMsg, TFetchMsg, TCloseReaderMsg,
                              TCloseCommandMsg, TByeMsg, TAuthChallengeMsg, TAuthDoneMsg,
                              TPreparedMsg, TResultMsg, TCallbackMsg, TRowsMsg, TOkMsg, TErrorMsg,
                              TKeepGoingMsg>;

/// The "op" text of a message ("prepare", "result", ...).
const char* MessageOpName(const TMessage& message);

}  // namespace ds::wire
