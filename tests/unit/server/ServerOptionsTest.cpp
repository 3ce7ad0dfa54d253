// dsserver's options: the configuration file, the command line over it, and their errors.
#include <gtest/gtest.h>

#include <fstream>

#include "TempFolder.h"
#include "platform/sys/Exceptions.h"
#include "server/core/ConfigFile.h"
#include "server/core/ServerOptionTable.h"
#include "server/core/ServerOptions.h"

namespace ds::server {
namespace {

// Gives each test its own folder for a configuration file, and turns a parse error into text so
// that cases can be kept in tables.
class ServerOptionsTest : public ::testing::Test {
 protected:
  // The path is the same on every call and the old text is cut off, so a loop can write one case
  // after another. The stream is a temporary that closes at the end of its statement, so the text
  // is in the file before the parser opens it.
  std::string WriteConfig(const std::string& text) {
    const std::string path = (Folder.Path() / "dsserver.conf").string();
    std::ofstream(path, std::ios::trunc) << text;
    return path;
  }
  // The message of the EConvertError that parsing args raises (empty when it parses).
  static std::string ErrorOf(const std::vector<std::string>& args) {
    // Only EConvertError is caught; an exception of another type leaves this function and fails
    // the test.
    try {
      ParseServerOptions(args);
    } catch (const EConvertError& e) {
      return e.what();
    }
    return "";
  }
  test::TTempFolder Folder;
};

TEST_F(ServerOptionsTest, FileSetsEveryKindOfOptionAndTheCommandLineWins) {
  // The text mixes what the parser must cope with: a comment, an empty line, spaces around a line
  // and around '=', none around '=', a '#' inside a value, and a last line ending in CR LF.
  const std::string path = WriteConfig(
      "# the service's settings\n"
      "\n"
      "db = /var/lib/dsserver/store.db\n"
      "  listen=0.0.0.0  \n"
      "port = 2211\n"
      "backup-dir = /var/lib/dsserver/my backups # not a comment\n"
      "fixed-clock = 2020-01-02 03:04:05\n"
      "threads = 4\n"
      "verbose = yes\r\n");
  const TServerOptions o = ParseServerOptions({"--config", path});
  EXPECT_EQ(o.DatabasePath, "/var/lib/dsserver/store.db");
  EXPECT_EQ(o.ListenAddress, "0.0.0.0");
  EXPECT_EQ(o.Port, 2211);
  EXPECT_EQ(o.BackupDir, "/var/lib/dsserver/my backups # not a comment");
  EXPECT_EQ(o.FixedClock, "2020-01-02 03:04:05");
  EXPECT_EQ(o.Threads, 4u);
  // The value was "yes" followed by a carriage return, so this holds only if the line end is
  // stripped whole.
  EXPECT_TRUE(o.Verbose);

  // Options before and after --config override the file alike; the rest stays from it.
  const TServerOptions over = ParseServerOptions({"--port", "0", "--config", path, "--db=other.db", "--threads", "2"});
  // Zero replaces 2211, so a port of 0 given on the command line counts as set.
  EXPECT_EQ(over.Port, 0);
  EXPECT_EQ(over.DatabasePath, "other.db");
  EXPECT_EQ(over.Threads, 2u);
  EXPECT_EQ(over.ListenAddress, "0.0.0.0");
}

TEST_F(ServerOptionsTest, UseraddTakesTheServiceFileWithItsServeOnlyKeys) {
  // The keys port and backup-dir mean nothing to useradd, yet the file must parse, because one
  // file serves both commands.
  const std::string path = WriteConfig("db = store.db\nport = 2211\nbackup-dir = b\n");
  const TServerOptions o = ParseServerOptions({"useradd", "--config", path, "--user", "alice"});
  EXPECT_EQ(o.Command, "useradd");
  EXPECT_EQ(o.DatabasePath, "store.db");
  EXPECT_EQ(o.User, "alice");
  // On the command line a serve option is still foreign to useradd.
  EXPECT_EQ(ErrorOf({"useradd", "--config", path, "--user", "alice", "--port", "1"}), "Unknown argument: --port");
}

TEST_F(ServerOptionsTest, BadFilesAreClearErrorsNamingFileAndLine) {
  struct TCase {
    const char* Text;
    const char* Error;  // after "PATH:"
  };
  const TCase cases[] = {
      {"db = s.db\nprot = 2211\n", "2: unknown key 'prot'"},
      {"db = s.db\n\nport = 70000\n", "3: port: Port must be from 0 to 65535"},
      {"port = 21x\n", "1: port: '21x' is not a valid integer value"},
      {"threads = 0\n", "1: threads: Threads must be from 1 to 256"},
      {"verbose = maybe\n", "1: verbose: 'maybe' is not true or false"},
      {"port = \n", "1: port: '' is not a valid integer value"},
      {"db = a\nport 2211\n", "2: expected \"key = value\""},
      {"= 5\n", "1: a setting needs a key before '='"},
      {"back up = 5\n", "1: 'back up' is not a key (letters, digits and '-' only)"},
      {"port = 1\ndb = a\nport = 2\n", "3: 'port' is already set on line 1"},
      {"password = secret\n", "1: passwords are not kept here; use password-file"},
      {"config = other.conf\n", "1: unknown key 'config'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string path = WriteConfig(c.Text);
    // The database is given here so that a file without db cannot fail for that reason instead.
    // The expected text is put together from the path, a colon and the case, as in PATH:2: unknown
    // key 'prot'.
    EXPECT_EQ(ErrorOf({"--config", path, "--db", "x.db"}), path + ":" + c.Error);
  }
  const std::string missing = (Folder.Path() / "none.conf").string();
  // The end of the message is the system's own text for a file that does not exist.
  EXPECT_EQ(ErrorOf({"--config", missing}), "Cannot read the configuration file " + missing + ": No such file or directory");
}

TEST_F(ServerOptionsTest, CommandLineErrors) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Error;
  };
  // Most cases name a database, so the error comes from the argument under test. The two "is
  // required" cases leave out just the option they ask for. The port case takes 65536, the first
  // number above the range.
  const TCase cases[] = {
      {{"--db", "s.db", "--prot", "1"}, "Unknown argument: --prot"},
      {{"--db", "s.db", "stray"}, "Unknown argument: stray"},
      {{"--db", "s.db", "--port", "65536"}, "--port: Port must be from 0 to 65535"},
      {{"--db", "s.db", "--port"}, "Option --port needs a value"},
      {{"--db", "s.db", "--config"}, "Option --config needs a value"},
      {{"--db", "s.db", "--verbose=no"}, "Option --verbose takes no value"},
      {{"--db", "s.db", "--password", "x"}, "Passwords are not taken on the command line"},
      {{"--port", "1"}, "--db PATH is required (or db = PATH in the configuration file)"},
      {{"useradd", "--db", "s.db"}, "--user NAME is required"},
      {{"useradd", "--db", "s.db", "--user", "u", "--listen", "x"}, "Unknown argument: --listen"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    // An argument list that parses gives an empty text here, which matches no case.
    EXPECT_EQ(ErrorOf(c.Args), c.Error);
  }
}

// Neither a database nor a user is given, so these options must be answered before the required
// ones are checked.
TEST_F(ServerOptionsTest, HelpAndVersionNeedNothingElse) {
  EXPECT_TRUE(ParseServerOptions({"--help"}).ShowHelp);
  EXPECT_TRUE(ParseServerOptions({"useradd", "-h"}).ShowHelp);
  // The named file does not exist, and no error may come of it.
  EXPECT_TRUE(ParseServerOptions({"--version", "--config", "/no/such/file"}).ShowVersion);
  const std::string usage = ServerUsage();
  // The usage text is held against the option table, so an option added to the table must show up
  // in the usage too.
  for (const TServerOption& option : ServerOptionTable())
    EXPECT_NE(usage.find(std::string("--") + option.Name), std::string::npos) << option.Name;
}

// What ships must start: the packaged file parses, and the manual page tells every option.
TEST_F(ServerOptionsTest, PackagedFileParsesAndTheManualPageListsEveryOption) {
  // The source folder comes in as a macro, so the test reads the files of the source tree and not
  // installed copies.
  const std::string root = DS_SOURCE_DIR;
  const TServerOptions o = ParseServerOptions({"--config", root + "/packaging/dsserver/dsserver.conf"});
  EXPECT_EQ(o.DatabasePath, "/var/lib/dsserver/store.db");
  EXPECT_EQ(o.BackupDir, "/var/lib/dsserver/backups");

  std::ifstream in(root + "/man/dsserver.8");
  ASSERT_TRUE(in) << "man/dsserver.8";
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const TServerOption& option : ServerOptionTable()) {
    std::string troffName;
    // The manual page writes a hyphen as a backslash and a hyphen. The name backup-dir becomes
    // backup\-dir and is looked for as \-\-backup\-dir.
    for (char c : std::string(option.Name)) troffName += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find("\\-\\-" + troffName), std::string::npos) << "--" << option.Name << " is not in dsserver.8";
  }
}

}  // namespace
}  // namespace ds::server
