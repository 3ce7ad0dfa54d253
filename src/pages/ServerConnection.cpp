#include "pages/ServerConnection.h"

#include "container/DMClient.h"
#include "platform/sys/Exceptions.h"

namespace ds {

TDBXConnection* DBXConnectionOf(const TDMClientContainer* container) {
  if (!container) throw EInvalidOperation("The page is not linked to the client data container");
  TSQLConnection& server = *container->MyDSServer;
  if (!server.Connected()) server.Open();
  return server.DBXConnection();
}

}  // namespace ds
