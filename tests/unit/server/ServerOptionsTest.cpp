// dsserver's options: the configuration file, the command line over it, and their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "TempFolder.h"
#include "platform/sys/Exceptions.h"
#include "server/core/ConfigFile.h"
#include "server/core/ServerOptionTable.h"
#include "server/core/ServerOptions.h"

namespace ds::server {
namespace {

class ServerOptionsTest : public ::testing::Test {
 protected:
  // Each call overwrites the same dsserver.conf, so a loop over cases starts from a fresh file
  // each time. The temporary stream is closed at the end of its statement, so the text is on disk
  // before the path is returned.
  std::string WriteConfig(const std::string& text) {
    const std::string path = (Folder.Path() / "dsserver.conf").string();
    std::ofstream(path, std::ios::trunc) << text;
    return path;
  }
  // The message of the EConvertError that parsing args raises (empty when it parses).
  static std::string ErrorOf(const std::vector<std::string>& args) {
    // Catches EConvertError alone; an exception of another type leaves the helper and fails the
    // test. Arguments that parse give "", which cannot match an expected message.
    try {
      ParseServerOptions(args);
    } catch (const EConvertError& e) {
      return e.what();
    }
    return "";
  }
  ds::test::TTempFolder Folder{"ds-server-unit"};
};

TEST_F(ServerOptionsTest, FileSetsEveryKindOfOptionAndTheCommandLineWins) {
  // The odd spacing is deliberate. Blanks around key and value are dropped, '#' starts a comment
  // only at the beginning of a line, so the one after "my backups" belongs to the value, and the
  // carriage return after "yes" must not spoil the boolean.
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
  EXPECT_TRUE(o.Verbose);

  // Options before and after --config override the file alike; the rest stays from it.
  const TServerOptions over = ParseServerOptions({"--port", "0", "--config", path, "--db=other.db", "--threads", "2"});
  // Zero is a real value here, not "unset": it replaces the file's 2211.
  EXPECT_EQ(over.Port, 0);
  EXPECT_EQ(over.DatabasePath, "other.db");
  EXPECT_EQ(over.Threads, 2u);
  EXPECT_EQ(over.ListenAddress, "0.0.0.0");
}

// The packaged file names the SQLite store; a drop-in or the command line may name another.
TEST_F(ServerOptionsTest, DropInsAndTheCommandLineReplaceTheStoreInOrder) {
  // The port tells the sources apart: 211 comes from the main file, 2211 from 10-store.conf and
  // 2212 from 20-port.conf.
  const std::string path = WriteConfig("db = /var/lib/dsserver/store.db\nport = 211\nthreads = 4\n");
  const std::filesystem::path dropIns = path + ".d";
  std::filesystem::create_directory(dropIns);
  // Written before 10-store.conf, so creation order and name order differ and only sorting by name
  // gives 2212.
  std::ofstream(dropIns / "20-port.conf") << "port = 2212\n";
  std::ofstream(dropIns / "10-store.conf") << "store = postgresql://ds@db/dsclient\nport = 2211\n";
  std::ofstream(dropIns / ".hidden.conf") << "port = 1\n";
  // Has no "key = value" line, so the parse would fail if files without the .conf ending were
  // read.
  std::ofstream(dropIns / "notes.txt") << "not settings\n";

  const TServerOptions o = ParseServerOptions({"--config", path});
  EXPECT_EQ(o.StoreUri, "postgresql://ds@db/dsclient");
  EXPECT_EQ(o.DatabasePath, "") << "the drop-in's store replaces the file's db";
  EXPECT_EQ(o.Port, 2212) << "drop-ins are read by name, the later winning";
  EXPECT_EQ(o.Threads, 4u);

  const TServerOptions back = ParseServerOptions({"--config", path, "--db", "local.db"});
  // The replacement works in both directions: a db from a later source clears the store set by an
  // earlier one, just as the drop-in's store cleared the file's db.
  EXPECT_EQ(back.DatabasePath, "local.db");
  EXPECT_EQ(back.StoreUri, "");

  // Within one source the two are a contradiction, not an order.
  std::ofstream(dropIns / "30-both.conf") << "db = a.db\n\nstore = postgresql://h/d\n";
  EXPECT_EQ(ErrorOf({"--config", path}),
            (dropIns / "30-both.conf").string() + ": give either db (line 1) or store (line 3), not both");
}

TEST_F(ServerOptionsTest, UseraddTakesTheServiceFileWithItsServeOnlyKeys) {
  // port and backup-dir mean nothing to useradd, but one file serves both commands, so they are
  // accepted from the file.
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
    // The --db argument supplies the required store, so cases without a db line fail for the fault
    // in the file and not for a missing store.
    EXPECT_EQ(ErrorOf({"--config", path, "--db", "x.db"}), path + ":" + c.Error);
  }
  const std::string missing = (Folder.Path() / "none.conf").string();
  // The ending is the system's own text for a file that does not exist.
  EXPECT_EQ(ErrorOf({"--config", missing}), "Cannot read the configuration file " + missing + ": No such file or directory");
}

TEST_F(ServerOptionsTest, CommandLineErrors) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Error;
  };
  // Most cases pass --db so that the missing store is not what gets reported; the one with only
  // --port leaves it out to get exactly that message. Port 65536 is the first value above the
  // range. The last case shows that --listen, like --port, is unknown to useradd.
  const TCase cases[] = {
      {{"--db", "s.db", "--prot", "1"}, "Unknown argument: --prot"},
      {{"--db", "s.db", "stray"}, "Unknown argument: stray"},
      {{"--db", "s.db", "--port", "65536"}, "--port: Port must be from 0 to 65535"},
      {{"--db", "s.db", "--port"}, "Option --port needs a value"},
      {{"--db", "s.db", "--config"}, "Option --config needs a value"},
      {{"--db", "s.db", "--verbose=no"}, "Option --verbose takes no value"},
      {{"--db", "s.db", "--password", "x"}, "Passwords are not taken on the command line"},
      {{"--port", "1"}, "--db PATH or --store URI is required (or db = PATH, store = URI in the configuration file)"},
      {{"--db", "s.db", "--store", "postgresql://h/d"}, "Give either --db or --store, not both"},
      {{"--store", "sqlite:s.db"}, "--store: a PostgreSQL URI (postgresql://...) is expected"},
      {{"useradd", "--db", "s.db"}, "--user NAME is required"},
      {{"useradd", "--db", "s.db", "--user", "u", "--listen", "x"}, "Unknown argument: --listen"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    EXPECT_EQ(ErrorOf(c.Args), c.Error);
  }
}

TEST_F(ServerOptionsTest, HelpAndVersionNeedNothingElse) {
  EXPECT_TRUE(ParseServerOptions({"--help"}).ShowHelp);
  EXPECT_TRUE(ParseServerOptions({"useradd", "-h"}).ShowHelp);
  // The path does not exist, and reading it would raise an error as in the test for bad files, so
  // --version has to win before the file is opened.
  EXPECT_TRUE(ParseServerOptions({"--version", "--config", "/no/such/file"}).ShowVersion);
  const std::string usage = ServerUsage();
  // Walks the option table, so an option added there without a mention in the usage text fails
  // here.
  for (const TServerOption& option : ServerOptionTable())
    EXPECT_NE(usage.find(std::string("--") + option.Name), std::string::npos) << option.Name;
}

// What ships must start, and its commented values must be the defaults they claim to be.
TEST_F(ServerOptionsTest, PackagedFileParsesAndShowsTheDefaults) {
  const std::string path = std::string(DS_SOURCE_DIR) + "/packaging/dsserver/dsserver.conf";
  const TServerOptions o = ParseServerOptions({"--config", path});
  EXPECT_EQ(o.DatabasePath, "/var/lib/dsserver/store.db");
  EXPECT_EQ(o.BackupDir, "/var/lib/dsserver/backups");

  std::ifstream in(path);
  // The extra parentheses around the first iterator keep the compiler from reading this as a
  // function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), uncommented;
  // A last line without a newline is handled by capping npos at the text size. For "ab\ncd" the
  // first pass takes 0 to 2 and sets at to 3, the second takes 3 to 5 and sets at to 6, which ends
  // the loop.
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Turns a commented setting into a live one: "# port = 2211" becomes "port = 2211". Prose does
    // not match unless it has the form of one lower-case key followed by " = ".
    if (std::regex_match(line, std::regex("# [a-z][a-z-]* = .*"))) line = line.substr(2);
    // Each line is kept, changed or not, so line numbers in a parse error still fit the packaged
    // file.
    uncommented += line + "\n";
  }
  // The examples of other stores and of TLS are not defaults; the packaged store is not either.
  const std::set<std::string> examples = {"db", "backup-dir", "store", "tls-cert", "tls-key"};
  int shown = 0;
  for (const TConfigEntry& entry : ParseConfigText(uncommented, path)) {
    if (examples.count(entry.Key)) continue;
    SCOPED_TRACE(entry.Key + " = " + entry.Value);
    const TServerOption* option = FindServerOption(entry.Key);
    // Stops the test before option is dereferenced when the file shows a key that the table does
    // not know.
    ASSERT_NE(option, nullptr);
    TServerOptions withValue;
    option->Apply(withValue, entry.Value);
    // Applying a value to fresh options must change nothing. A shown port, for example, passes
    // only if it equals the port of a default-constructed TServerOptions.
    EXPECT_TRUE(withValue == TServerOptions{}) << "the file shows a value that is not the default";
    ++shown;
  }
  // Guards against an empty pass: if the pattern stopped matching the commented settings, the loop
  // would compare too few values and still succeed.
  EXPECT_GE(shown, 4) << "listen, port and the commented settings";
}

}  // namespace
}  // namespace ds::server
