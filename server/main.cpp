#include <string>
#include <vector>

#include "server/core/FileUserDirectory.h"
#include "server/core/ServerMain.h"
#ifdef DS_HAVE_SERVER_CLASSES
#include "server/store/SqliteConnection.h"
#endif

int main(int argc, char** argv) {
  using namespace ds::server;
  TServerHooks hooks;
#ifdef DS_HAVE_SERVER_CLASSES
  // Before any thread or store exists.
  StopSqliteMemoryCount();
  hooks.OpenUsers = [](const TServerServices& s) { return OpenUserDirectory(s); };
  hooks.Register = [](TMethodRegistry& r, TServerServices& s) { RegisterServerClasses(r, s); };
  hooks.Manage = [](const TServerOptions& o, TServerServices& s) { return RunUserCommand(o, s); };
#else
  // Built without the store and the server classes: users in a file beside the database.
  hooks.OpenUsers = [](const TServerServices& s) -> std::shared_ptr<IUserDirectory> {
    return std::make_shared<TFileUserDirectory>(s.DatabasePath.string() + ".users");
  };
#endif
  return ServerMain(std::vector<std::string>(argv + 1, argv + argc), hooks);
}
