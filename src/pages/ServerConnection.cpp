#include "pages/ServerConnection.h"

#include "container/DMClient.h"
#include "platform/sys/Exceptions.h"

namespace ds {

TDBXConnection* DBXConnectionOf(const TDMClientContainer* container) {
  if (!container) throw EInvalidOperation("The page is not linked to the client data container");
  TSQLConnection& server = *container->MyDSServer;
  server.Open();  // reconnects when the link broke or the server closed it
  return server.DBXConnection();
}

}  // namespace ds
