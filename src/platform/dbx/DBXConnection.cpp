/*
 * Owns the session and tracks its commands by raw pointer, while callers own the commands
 * themselves. A command enters the set in CreateCommand and leaves it through Forget when it
 * closes; closing or destroying the connection detaches the remaining ones before it closes the
 * session.
 */
#include "DBXConnection.h"

#include <vector>

#include "platform/dbx/DBXCommand.h"
#include "platform/dbx/DBXSession.h"
#include "platform/sys/Exceptions.h"

namespace ds {

TDBXConnection::TDBXConnection() = default;

std::shared_ptr<TDBXConnection> TDBXConnection::Connect(const TDBXConnectionSettings& settings) {
  std::shared_ptr<TDBXConnection> connection(new TDBXConnection());
  connection->FSession = std::make_shared<TDBXSession>(settings);
  connection->FUserName = settings.UserName;
  return connection;
}

TDBXConnection::~TDBXConnection() {
  std::vector<TDBXCommand*> commands(FCommands.begin(), FCommands.end());
  FCommands.clear();
  for (TDBXCommand* command : commands) command->Detach();
  // The session is null here when its constructor threw inside Connect.
  if (FSession) FSession->Close();
}

std::unique_ptr<TDBXCommand> TDBXConnection::CreateCommand() {
  if (!IsOpen()) throw TDBXError("The connection is closed");
  std::unique_ptr<TDBXCommand> command(new TDBXCommand(*this));
  FCommands.insert(command.get());
  return command;
}

void TDBXConnection::Close() {
  // Checked before anything changes, so a refused Close leaves the commands and the session as
  // they were.
  if (FSession && FSession->IsExecuting())
    throw TDBXError("The connection cannot be closed while a server call is running on it");
  // The loop walks a copy, since Forget erases from FCommands.
  std::vector<TDBXCommand*> commands(FCommands.begin(), FCommands.end());
  FCommands.clear();
  for (TDBXCommand* command : commands) command->Detach();
  if (FSession) FSession->Close();
}

bool TDBXConnection::IsOpen() const { return FSession && FSession->IsOpen(); }

bool TDBXConnection::PeerHasClosed() const { return FSession && FSession->PeerHasClosed(); }

bool TDBXConnection::IsExecuting() const { return FSession && FSession->IsExecuting(); }

TDBXSession& TDBXConnection::Session() { return *FSession; }

void TDBXConnection::Forget(TDBXCommand& command) { FCommands.erase(&command); }

}  // namespace ds
