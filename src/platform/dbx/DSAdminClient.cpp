/*
 * Gives server-method proxies their connection and their lazily prepared commands. The constructor
 * keeps a plain pointer for calls and a weak reference that tells whether the connection still
 * exists; PreparedCommand consults it before creating a command.
 */
#include "DSAdminClient.h"

#include "platform/sys/Exceptions.h"

namespace ds {

TDSAdminClient::TDSAdminClient(TDBXConnection* ADBXConnection) : TDSAdminClient(ADBXConnection, true) {}

TDSAdminClient::TDSAdminClient(TDBXConnection* ADBXConnection, bool AInstanceOwner)
    : FDBXConnection(ADBXConnection), FInstanceOwner(AInstanceOwner) {
  if (!ADBXConnection)
    throw EInvalidOperation("Connection cannot be nil.  Make sure the connection has been opened.");
  // The connection must already be held by a shared_ptr here; otherwise the weak reference is
  // empty and PreparedCommand refuses to create commands.
  FConnectionLife = ADBXConnection->weak_from_this();
}

TDSAdminClient::~TDSAdminClient() = default;

TDBXCommand& TDSAdminClient::PreparedCommand(std::unique_ptr<TDBXCommand>& field, const char* text) {
  if (!field) {
    // The proxy does not own its connection; refuse rather than touch a closed one.
    if (FConnectionLife.expired()) throw TDBXError("The connection of this proxy has been closed");
    field = FDBXConnection->CreateCommand();
    field->SetCommandType(kDBXServerMethodCommandType);
    field->SetText(text);
    field->Prepare();
  }
  return *field;
}

void TDSAdminClient::FreeCommand(std::unique_ptr<TDBXCommand>& field) {
  // Emptying the slot first means code run by the command's destructor finds no half-destroyed
  // command there.
  std::unique_ptr<TDBXCommand> command = std::move(field);
  command.reset();
}

}  // namespace ds
