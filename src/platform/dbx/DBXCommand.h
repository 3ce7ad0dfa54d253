#pragma once
// A command of a DBX connection: a server method named by its text, prepared once and
// executed any number of times.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dbx/DBXClientCommand.h"
#include "platform/dbx/DBXParameterList.h"
#include "platform/wire/Messages.h"

namespace ds {

class TDBXConnection;
class TDBXSession;

/// The command type that calls a server method named "Class.Method".
inline constexpr const char* kDBXServerMethodCommandType = wire::kServerMethodCommandType;

class TDBXCommand {
 public:
  ~TDBXCommand();
  TDBXCommand(const TDBXCommand&) = delete;
  TDBXCommand& operator=(const TDBXCommand&) = delete;

  /// The command type; only "DataServer.ServerMethod" can be prepared.
  const std::string& CommandType() const { return FCommandType; }
  void SetCommandType(std::string commandType);
  /// The server method, as "Class.Method".
  const std::string& Text() const { return FText; }
  void SetText(std::string text);

  /// Fetches the method's parameter list from the server and builds Parameters from it
  /// (inputs in declaration order, then the return value). Raises when already prepared.
  void Prepare();
  /// Sends the input values, runs the method, serves the server's callbacks meanwhile and
  /// makes the output and return values readable. Raises every failure.
  void ExecuteUpdate();
  /// The parameter list; empty before Prepare. TDBXError once the command is closed.
  TDBXParameterList& Parameters();

  /// Frees the parameter list (and what its values keep) and the server's command; the
  /// command cannot be used afterwards. Safe to repeat.
  void Close();
  /// True after a successful Prepare, until Close.
  bool IsPrepared() const { return FServerCommand != 0; }
  /// True after Close, or once its connection has closed.
  bool IsClosed() const { return FClosed; }
  /// The driver's command object (what parameters give as ConnectionHandler).
  TDBXClientCommand& ClientCommand() { return FClientCommand; }
  /// The connection the command was created on; null once that connection has closed.
  TDBXConnection* Connection() const { return FConnection; }

 private:
  friend class TDBXConnection;
  explicit TDBXCommand(TDBXConnection& connection);
  void CheckUsable(const char* operation) const;
  // Called by the connection when it closes: frees everything without talking to it.
  void Detach();

  TDBXConnection* FConnection;
  std::string FCommandType;
  std::string FText;
  int64_t FServerCommand = 0;
  bool FClosed = false;
  TDBXClientCommand FClientCommand;
  TDBXParameterList FParameters;
};

}  // namespace ds
