// "cmake --install --prefix DIR": the service's unit starts DIR's program with DIR's file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TempFolder.h"

namespace {

TEST(InstallPrefix, TheUnitNamesTheProgramAndFileUnderThePrefix) {
  const ds::test::TTempFolder folder("ds-install");
  const std::string prefix = (folder.Path() / "opt-ds").string();
  // The paths stand in single quotes so that the shell takes blanks in them literally. The
  // installer's output goes to a log in the temporary folder, outside the prefix.
  const std::string command = std::string("'") + DS_CMAKE_COMMAND + "' --install '" + DS_BINARY_DIR +
                              "' --component dsserver --prefix '" + prefix + "' >'" +
                              (folder.Path() / "install.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::ifstream unit(prefix + "/lib/systemd/system/dsserver.service");
  ASSERT_TRUE(unit) << "no unit under the prefix";
  std::string line, execStart;
  // Looks for lines that begin with the key; if there are several, the last one counts, and with
  // none execStart stays empty and the comparison fails.
  while (std::getline(unit, line))
    if (line.rfind("ExecStart=", 0) == 0) execStart = line;
  // The whole line is compared, so a path still pointing at another prefix, for the program or for
  // its file, fails the test.
  EXPECT_EQ(execStart, "ExecStart=" + prefix + "/bin/dsserver --config " + prefix + "/etc/dsserver/dsserver.conf");
  EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/bin/dsserver"));
  EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/etc/dsserver/dsserver.conf"));
  EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/share/doc/dsserver/copyright"));
}

}  // namespace
