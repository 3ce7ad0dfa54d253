/*
 * Runs the dscli program as a child process against real servers and checks its exit code,
 * standard output and standard error. Every run goes through RunDscli, which forks, redirects the
 * child's streams to files, executes the binary and hands back a TRun. The Dscli cases share one
 * server for the whole suite, so a row stored by one case is there for the next; the DscliTls
 * cases set up their own peers. The expected exit codes tell outcomes apart: 0 for success, 1 for
 * a failed run, 2 for wrong usage and 3 for an apply with refused changes.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/Version.h"
#include "support/DsServerProcess.h"
#include "TempFolder.h"

namespace ds::test {
namespace {

// The outcome of one run. Exit is the program's own exit code, or 128 plus the signal number if a
// signal ended it.
struct TRun {
  int Exit = -1;
  std::string Out, Err;
};

// Reads the bytes unchanged, so the "\r\n" line ends of CSV output can be compared exactly. A file
// that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs dscli with args and a password in the environment (unless null), stdin from /dev/null.
TRun RunDscli(const std::vector<std::string>& args, const char* password) {
  // Output goes to files, not pipes: the parent only reads after the child has ended, and a child
  // filling a pipe that nobody drains would block for ever.
  const TTempFolder dir("dscli-test");
  const auto out = dir.Path() / "out", err = dir.Path() / "err";
  pid_t pid = ::fork();
  // Only the child enters this branch, and it never returns to the test: it becomes dscli, or
  // leaves through _exit with 127 if the exec fails, without running the test program's exit
  // handlers.
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::setsid();  // no terminal to ask a password from
    // A null password removes the variable, so that a value inherited from the environment of the
    // test run cannot stand in for it.
    if (password) {
      ::setenv("DSCLI_PASSWORD", password, 1);
    } else {
      ::unsetenv("DSCLI_PASSWORD");
    }
    // The array only borrows the strings' memory, which stays valid because args outlives the
    // exec. execv needs the null pointer at the end to find where the list stops.
    std::vector<char*> argv{const_cast<char*>(DS_DSCLI_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(DS_DSCLI_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  TRun run;
  // A death by signal stays distinct from an ordinary failure: SIGPIPE, number 13, becomes 141 and
  // so fails a check for exit 1.
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Out = ReadFile(out);
  run.Err = ReadFile(err);
  return run;
}

class Dscli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TDsServerOptions options;
    // With the clock fixed, the server's date and time can be compared as exact text: this value
    // is expected back as "2026-12-20T10:30:15.000".
    options.Env.push_back({"DSSERVER_FIXED_CLOCK", "2026-12-20 10:30:15"});
    FServer = std::make_unique<TDsServerProcess>(options);
  }
  static void TearDownTestSuite() { FServer.reset(); }
  // Puts the connection options in front of rest, which may begin with further options before the
  // command. The password is left out on purpose: callers hand it to RunDscli or name a password
  // file. Needs the suite's server to be running.
  static std::vector<std::string> Login(std::vector<std::string> rest) {
    std::vector<std::string> args{"--host", "127.0.0.1", "--port", std::to_string(FServer->Port()), "--user",
                                  FServer->User()};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }
  // Static because GoogleTest builds a new fixture object for each test, while the server has to
  // outlast them all.
  static inline std::unique_ptr<TDsServerProcess> FServer;
};

// A plain TEST without the fixture: no server, user or password is supplied, so both options must
// be answered before any of these is asked for.
TEST(DscliProgram, HelpAndVersionNeedNothingElse) {
  const TRun help = RunDscli({"--help"}, nullptr);
  EXPECT_EQ(help.Exit, 0);
  // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
  // check; the other cases use it the same way.
  EXPECT_EQ(help.Out.rfind("usage: dscli", 0), 0u) << help.Out;
  const TRun version = RunDscli({"--version"}, nullptr);
  EXPECT_EQ(version.Exit, 0);
  EXPECT_EQ(version.Out, std::string("dscli ") + DsVersion() + "\n");
}

// Compares the whole output, final newline included: a string result keeps its JSON quotes, and an
// object is printed with its type, id and fields.
TEST_F(Dscli, CallPrintsTheResultAsJSON) {
  struct TCase {
    std::vector<std::string> Call;
    std::string Out;
  };
  const TCase cases[] = {
      {{"TDSServerMethods.GetServerDateTime"}, "\"2026-12-20T10:30:15.000\"\n"},
      {{"TDepartment.OrderByField"}, "\"LOCATION\"\n"},
      {{"TDSServerMethods.ExecuteJob", "1"}, ""},
      {{"TDSServerMethods.MVPCustomer"},
       "{\"type\":\"Customer.TCustomer\",\"id\":1,\"fields\":{\"FName\":\"Alice Moreau\",\"FAge\":34,"
       "\"FMaritalStatus\":\"msMarried\"}}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Call[0]);
    std::vector<std::string> args{"call"};
    args.insert(args.end(), c.Call.begin(), c.Call.end());
    TRun run = RunDscli(Login(args), FServer->Password().c_str());
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, c.Out);
  }
}

TEST_F(Dscli, ReadersPrintAsAnArrayOfRowObjects) {
  TRun run = RunDscli(Login({"call", "TDepartment.GetDepartments"}), FServer->Password().c_str());
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(run.Out.rfind("[\n{\"DEPT_NO\":\"000\",\"DEPARTMENT\":\"Head Office\"", 0), 0u) << run.Out;
  // Guards the next line: with fewer than four characters the unsigned subtraction would wrap
  // round and substr would throw.
  ASSERT_GE(run.Out.size(), 4u);
  EXPECT_EQ(run.Out.substr(run.Out.size() - 4), "}\n]\n") << "one row object a line, then the array ends";
}

TEST_F(Dscli, RowsDumpAProviderAsCsv) {
  TRun run = RunDscli(Login({"rows", "TDMMainServerModule", "DSPJob", "--csv"}), FServer->Password().c_str());
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(run.Out.rfind("JOBID,JOBNAME,DESCRIPTION,JOBCMD\r\n1,Nightly check,", 0), 0u) << run.Out;
  // The leading line break ties the match to the start of a row, so "9," cannot match inside
  // another number such as 19. The row ends right after the last comma because its JOBCMD is null.
  EXPECT_NE(run.Out.find("\r\n9,Holiday planner,Not scheduled yet,\r\n"), std::string::npos) << "null is empty";
  EXPECT_NE(run.Out.find("\r\n5,Weekly check,\"Does nothing, once a week\",noop\r\n"), std::string::npos)
      << "a comma gets the field quoted";
}

TEST_F(Dscli, BackupPrintsEachCallbackAsItArrives) {
  TRun run = RunDscli(Login({"backup", "cli.bak"}), FServer->Password().c_str());
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_NE(run.Out.find("{\"Status\":\"Copying pages\",\"File\":\"cli.bak\""), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("{\"Status\":\"Backup finished\""), std::string::npos) << run.Out;
  // The bare file name given on the command line is resolved on the server's side, inside its
  // backup folder.
  EXPECT_TRUE(std::filesystem::exists(FServer->BackupDir() / "cli.bak"));
}

TEST_F(Dscli, PasswordComesFromAFileOrTheEnvironmentAndNeverTheCommandLine) {
  const TTempFolder folder("dscli-pw");
  const auto file = folder.Path() / "password";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // dscli reads it. The newline must not count as part of the password, or the login would fail.
  std::ofstream(file) << FServer->Password() << "\n";
  TRun fromFile = RunDscli(Login({"--password-file", file.string(), "call", "TDepartment.OrderByField"}), nullptr);
  EXPECT_EQ(fromFile.Exit, 0) << fromFile.Err;

  // With neither a file nor the variable, and no terminal to ask on, the run has to fail and name
  // the variable that would help.
  TRun none = RunDscli(Login({"call", "TDepartment.OrderByField"}), nullptr);
  EXPECT_EQ(none.Exit, 1);
  EXPECT_NE(none.Err.find("DSCLI_PASSWORD"), std::string::npos) << none.Err;

  TRun onLine = RunDscli(Login({"--password", "x", "call", "TDepartment.OrderByField"}), nullptr);
  EXPECT_EQ(onLine.Exit, 2);
}

// Tries two ways of writing. AS_ApplyUpdates reports the refusal inside its result, so the call
// itself succeeds with exit 0; TDepartment.Insert raises it as an error, which gives exit 1 and a
// message on stderr.
TEST_F(Dscli, TextAnAnsiColumnCannotHoldIsRefusedToThisWriterToo) {
  const std::string tokyo = "Tokyo \xE6\x97\xA5\xE6\x9C\xAC";
  const std::string reason = "holds characters that the ANSI code page (Windows-1252) cannot hold";
  TRun apply = RunDscli(
      Login({"call", "TDMMainServerModule.AS_ApplyUpdates", "DSPJob",
             "{\"Changes\":[{\"UpdateKind\":\"ukInsert\",\"New\":{\"JOBID\":77,\"JOBNAME\":\"" + tokyo +
                 "\",\"DESCRIPTION\":\"d\",\"JOBCMD\":null}}]}",
             "-1", "0123456789abcdef0123456789abcdef", "null"}),
      FServer->Password().c_str());
  EXPECT_EQ(apply.Exit, 0) << apply.Err;
  EXPECT_NE(apply.Out.find("\"ErrorCount\":1"), std::string::npos) << apply.Out;
  EXPECT_NE(apply.Out.find("Field 'JOBNAME' " + reason), std::string::npos) << apply.Out;

  TRun insert = RunDscli(Login({"call", "TDepartment.Insert", "[{\"DEPARTMENT\":\"" + tokyo + "\"}]"}),
                         FServer->Password().c_str());
  EXPECT_EQ(insert.Exit, 1) << insert.Out;
  EXPECT_NE(insert.Err.find("Field 'DEPARTMENT' " + reason), std::string::npos) << insert.Err;

  TRun jobs = RunDscli(Login({"rows", "TDMMainServerModule", "DSPJob", "--csv"}), FServer->Password().c_str());
  EXPECT_EQ(jobs.Out.find("\r\n77,"), std::string::npos) << "nothing was stored";
}

TEST_F(Dscli, FailuresExitNonZeroWithTheServersMessageOnStderr) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Password;
    int Exit;
    std::string Message;
  };
  // The table below keeps bare pointers into this string, so it has to stay alive and unchanged
  // until the loop is done.
  const std::string password = FServer->Password();
  // Exit 1 and 2 are not split by "bad option value" alone: a port of "abc" ends with 1, while a
  // timeout of 4, below the minimum of 5, ends with 2 like a missing user or an unknown command.
  const TCase cases[] = {
      {Login({"call", "TDSServerMethods.GetServerDateTime"}), "wrong", 1, "Authentication failed"},
      {Login({"call", "TDSServerMethods.ExecuteJob", "999"}), password.c_str(), 1, "Job 999 does not exist"},
      {Login({"call", "TDSServerMethods.ExecuteJob", "abc"}), password.c_str(), 1,
       "'abc' is not a valid integer value"},
      {Login({"call", "TDSServerMethods.ExecuteJob"}), password.c_str(), 1, "takes 1 argument(s), 0 given"},
      {Login({"call", "TNoSuchClass.Method"}), password.c_str(), 1, "Server method 'TNoSuchClass.Method' not found"},
      {Login({"backup", "../out.bak"}), password.c_str(), 1, ""},
      {{"--host", "127.0.0.1", "--port", "abc", "--user", "u", "call", "X.Y"}, "p", 1,
       "'abc' is not a valid integer value"},
      {{"call", "X.Y"}, "p", 2, "--user is required"},
      {Login({"frobnicate"}), password.c_str(), 2, "unknown command frobnicate"},
      {Login({"--timeout", "4", "call", "X.Y"}), password.c_str(), 2, "--timeout takes whole seconds from 5"},
      {Login({"--tls", "call", "TDSServerMethods.GetServerDateTime"}), password.c_str(), 1,
       "TLS handshake with 127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.back());
    TRun run = RunDscli(c.Args, c.Password);
    EXPECT_EQ(run.Exit, c.Exit) << run.Out << run.Err;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find(password), std::string::npos) << "the password never shows";
  }
}

TEST(DscliTls, TheTlsOptionsReachTheConnection) {
  const TTempFolder dir("dscli-tls");
  const std::string cert = (dir.Path() / "s.crt").string(), key = (dir.Path() / "s.key").string();
  // The generated certificate serves twice: the server presents it, and the client is given the
  // same file as the authority to check it against.
  ASSERT_EQ(TDsServerProcess::RunOnce({"gencert", "--cert", cert, "--key", key}).first, 0);
  TDsServerOptions options;
  options.ExtraArgs = {"--tls-cert", cert, "--tls-key", key};
  TDsServerProcess server(options);
  const std::vector<std::string> login{"--host", "127.0.0.1", "--port", std::to_string(server.Port()),
                                       "--user", server.User()};
  // Builds login options, then the TLS options, then the command, since options come before the
  // command. The vector is taken by value, so each call starts afresh.
  auto with = [&](std::vector<std::string> tls) {
    tls.insert(tls.begin(), login.begin(), login.end());
    tls.insert(tls.end(), {"call", "TDSServerMethods.GetServerDateTime"});
    return RunDscli(tls, server.Password().c_str());
  };
  TRun ok = with({"--tls-ca", cert, "--tls-name", "localhost"});
  EXPECT_EQ(ok.Exit, 0) << ok.Err;
  TRun wrongName = with({"--tls-ca", cert, "--tls-name", "elsewhere.example"});
  EXPECT_EQ(wrongName.Exit, 1);
  EXPECT_NE(wrongName.Err.find("not made out to 'elsewhere.example'"), std::string::npos) << wrongName.Err;
  TRun plain = with({});
  EXPECT_EQ(plain.Exit, 1);
  EXPECT_NE(plain.Err.find("accepts TLS connections only"), std::string::npos) << plain.Err;
  EXPECT_NE(plain.Err.find("dscli --tls"), std::string::npos) << plain.Err;
}

// A peer that resets every connection at once, as a server refusing at a limit may: dscli
// fails with exit 1 and says why; a write to the closed link raises no SIGPIPE.
TEST(DscliTls, APeerThatResetsEveryConnectionIsAFailureNotASignal) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets the system pick a free one; getsockname below writes the
  // chosen port back into this structure for the runs to use.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
  // Shared by both loops: the thread ends after accepting this many connections, and the join at
  // the end waits for that.
  constexpr int kTries = 10;
  std::thread resetter([listener] {
    for (int i = 0; i < kTries; ++i) {
      const int c = ::accept(listener, nullptr, nullptr);
      if (c < 0) return;
      // Lingering switched on with a time of zero makes close send a reset instead of the normal
      // orderly shutdown.
      const linger reset{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(c);
    }
  });
  for (int i = 0; i < kTries; ++i) {
    TRun run = RunDscli({"--host", "127.0.0.1", "--port", std::to_string(ntohs(at.sin_port)), "--user", "u", "--tls",
                         "call", "TDSServerMethods.GetServerDateTime"},
                        "p");
    EXPECT_EQ(run.Exit, 1) << run.Err;
    // The reset may come before the connect is done, or during the handshake.
    const bool said = run.Err.find("TLS handshake with 127.0.0.1:") != std::string::npos ||
                      run.Err.find("cannot be reached") != std::string::npos;
    EXPECT_TRUE(said) << run.Err;
  }
  resetter.join();
  ::close(listener);
}

TEST(DscliTls, ARefusalAtALimitIsShownAndEndsWithExit1) {
  const TTempFolder dir("dscli-tls");
  const std::string cert = (dir.Path() / "s.crt").string(), key = (dir.Path() / "s.key").string();
  ASSERT_EQ(TDsServerProcess::RunOnce({"gencert", "--cert", cert, "--key", key}).first, 0);
  TDsServerOptions options;
  options.ExtraArgs = {"--tls-cert", cert, "--tls-key", key, "--max-pending-per-address", "1"};
  TDsServerProcess server(options);
  // The address's one connection that has not logged in yet.
  const int waiting = ::socket(AF_INET, SOCK_STREAM, 0);
  // This socket connects and sends nothing, which uses up the limit of one. It must stay open
  // until dscli has finished, as closing it sooner would free the place.
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.Port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  TRun refused = RunDscli({"--host", "127.0.0.1", "--port", std::to_string(server.Port()), "--user", server.User(),
                           "--tls", "--tls-ca", cert, "call", "TDSServerMethods.GetServerDateTime"},
                          server.Password().c_str());
  ::close(waiting);
  EXPECT_EQ(refused.Exit, 1) << refused.Err;
  EXPECT_NE(refused.Err.find("Too many connections from this address are waiting to log in"), std::string::npos)
      << refused.Err;
}

}  // namespace
}  // namespace ds::test

namespace ds::test {
namespace {

TEST_F(Dscli, ApplyPrintsTheOutcomeAndSaysByItsExitWhetherEveryChangeWasAccepted) {
  const TTempFolder dir("dscli-apply");
  // Job 5 is stored as "Weekly check", so the old name given here matches no current row and the
  // server must treat the change as out of date.
  const std::string stale =
      R"({"Changes":[{"UpdateKind":"ukModify","Old":{"JOBID":5,"JOBNAME":"not its name","DESCRIPTION":"x",)"
      R"("JOBCMD":null},"New":{"JOBNAME":"by dscli"}}]})";
  struct TCase {
    const char* Name;
    std::string Delta;  // empty: no file
    int Exit;
    std::vector<std::string> Out;  // parts of stdout (or of stderr for an error)
  };
  // The order matters: the first case stores job 81, and the second sends the same insert again,
  // expecting a refusal that shows the row already there.
  const std::vector<TCase> cases{
      {"an insert accepted",
       R"({"Changes":[{"UpdateKind":"ukInsert","New":{"JOBID":81,"JOBNAME":"n","DESCRIPTION":"d","JOBCMD":null}}]})", 0,
       {R"("Changes":1,"Accepted":1,"ErrorCount":0,"RolledBack":false,"Errors":[])", R"("ApplyId":")"}},
      {"the same insert refused with the row's values",
       R"({"Changes":[{"UpdateKind":"ukInsert","New":{"JOBID":81,"JOBNAME":"n","DESCRIPTION":"d","JOBCMD":null}}]})", 3,
       {R"("Accepted":0,"ErrorCount":1)", R"("Current":{"JOBID":81,"JOBNAME":"n")"}},
      {"a stale modify refused", stale, 3,
       {R"("Index":0,"Message":"Record not found or changed by another user")"}},
      {"a delta the server refuses whole", R"({"Changes":[{"UpdateKind":"ukInsert","New":{"NOPE":1}}]})", 1, {"NOPE"}},
      {"a file that is no delta", "[1,2]", 1, {"is not a JSON object with a \"Changes\" array"}},
      {"no file", "", 1, {"Cannot open the delta file"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = dir.Path() / "delta.json";
    // Clears the previous case's delta, so that the case without a file really finds none;
    // removing a file that does not exist is no error.
    std::filesystem::remove(file);
    if (!c.Delta.empty()) std::ofstream(file) << c.Delta;
    TRun run = RunDscli(Login({"apply", "TDMMainServerModule", "DSPJob", file.string()}), FServer->Password().c_str());
    EXPECT_EQ(run.Exit, c.Exit) << run.Out << run.Err;
    // Exit 1 means an error message on stderr; with 0 and 3 the outcome is printed on stdout, so
    // the parts are looked for there.
    for (const std::string& part : c.Out)
      EXPECT_NE((c.Exit == 1 ? run.Err : run.Out).find(part), std::string::npos) << run.Out << run.Err;
  }
  // Leaving out the file argument is wrong usage and gives 2, unlike naming a file that cannot be
  // opened, which gives 1 above.
  TRun usage = RunDscli(Login({"apply", "TDMMainServerModule", "DSPJob"}), FServer->Password().c_str());
  EXPECT_EQ(usage.Exit, 2);
}

}  // namespace
}  // namespace ds::test
