/*
 * Answers the help and version options itself and leaves everything else to TClientProgram, whose
 * Run result becomes the exit code.
 */
#include <cstdio>
#include <cstring>

#include "platform/sys/Version.h"
#include "shell/ClientProgram.h"

int main(int argc, char** argv) {
  // Answered before the GUI starts, so they work without a display.
  for (int i = 1; i < argc; ++i) {
    // The first match in argument order decides: "--version --help" prints only the version.
    // Arguments that match neither are passed over here and reach TClientProgram.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "usage: dsclient [Qt options]\n"
          "       dsclient --help | --version\n"
          "Starts the desktop client: log in, then use the server's methods and datasets.\n"
          "The login dialog's defaults and the connection's stored entries are read from\n"
          "/etc/xdg/dsclient/dsclient.conf, then ~/.config/dsclient/dsclient.conf; see dsclient(1).\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("dsclient %s\n", ds::DsVersion());
      return 0;
    }
  }
  ds::TClientProgram program(argc, argv);
  return program.Run();
}
