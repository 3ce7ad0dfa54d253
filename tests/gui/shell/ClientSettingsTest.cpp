// The client's deployment settings: read from the system's file, then the user's, and never
// written back.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "container/DMClient.h"
#include "platform/ui/ButtonedEdit.h"
#include "shell/ClientProgram.h"
#include "shell/ClientSettings.h"
#include "shell/Login.h"

namespace ds {
namespace {

// Gives each test a temporary directory of its own, which QTemporaryDir removes together with the
// fixture, so no file of one test is seen by another.
class ClientSettingsTest : public ::testing::Test {
 protected:
  // Creates the file below Dir, with parent directories that do not exist yet, and returns its
  // full path. The QFile closes when it goes out of scope, so the text is on disk before a caller
  // hands the path to a reader.
  QString Write(const QString& relative, const QByteArray& text) {
    const QString path = Dir.filePath(relative);
    QFileInfo(path).dir().mkpath(".");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }
  QTemporaryDir Dir;
};

TEST_F(ClientSettingsTest, UserFileWinsKeyByKeyOverTheSystemFile) {
  const QString system = Write("system.conf",
                               "[Login]\nDefaultHost=db.example.org\nDefaultPassword=sys-pw\n"
                               "[Connection]\nDSAuthenticationUser=stored\nDSAuthenticationPassword=stored-pw\n");
  // An empty value set by the user still wins; unset keys come from the system file.
  const QString user = Write("user.conf", "[Login]\nDefaultPassword=\n[Connection]\nDSAuthenticationUser=mine\n");
  // The list runs from the weakest file to the strongest. DefaultPassword is sys-pw in the first
  // file and empty in the second, so it ends empty; DSAuthenticationPassword stands only in the
  // first and stays stored-pw. The missing third file changes nothing.
  const TClientSettings s = TClientSettings::ReadFiles({system, user, Dir.filePath("missing.conf")});
  EXPECT_EQ(s.DefaultHost, "db.example.org");
  EXPECT_EQ(s.DefaultPassword, "");
  EXPECT_EQ(s.StoredAuthUser, "mine");
  EXPECT_EQ(s.StoredAuthPassword, "stored-pw");

  // With no file to read, the built-in defaults show: localhost as the host and empty texts for
  // the rest.
  const TClientSettings none = TClientSettings::ReadFiles({Dir.filePath("missing.conf")});
  EXPECT_EQ(none.DefaultHost, "localhost");
  EXPECT_EQ(none.DefaultPassword, "");
  EXPECT_EQ(none.StoredAuthUser, "");
  EXPECT_EQ(none.StoredAuthPassword, "");
}

TEST_F(ClientSettingsTest, QuotedValuesKeepCommasSemicolonsAndBlanks) {
  // QSettings splits an unquoted INI value at its commas into a string list, so h1,h2 must be put
  // together again to come out as one text. The quoted value also keeps its outer blanks and its
  // escaped quotes.
  const QString file = Write("s.conf",
                             "[Login]\nDefaultPassword=\"  a;b, c#d \\\"e\\\" \"\nDefaultHost=h1,h2\n");
  const TClientSettings s = TClientSettings::ReadFiles({file});
  EXPECT_EQ(s.DefaultPassword, "  a;b, c#d \"e\" ");
  EXPECT_EQ(s.DefaultHost, "h1,h2");
}

// The program reads the platform's files at start, puts the values where they belong, and
// leaves the files as they were: a stored password is never written back.
TEST_F(ClientSettingsTest, ProgramStartsWithThePlatformFilesAndLeavesThemUntouched) {
  // These paths are static settings of QSettings. They must be set before PlatformFiles and the
  // program ask for them, or the configuration of the machine running the test would be read.
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, Dir.filePath("etc-xdg"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Dir.filePath("home-config"));
  const QByteArray systemText = "[Login]\nDefaultHost=server.lan\nDefaultPassword=shared\n"
                                "[Connection]\nDSAuthenticationPassword=stored-pw\n";
  const QByteArray userText = "; mine\n[Login]\nDefaultPassword=mine\n\n[Connection]\nDSAuthenticationUser=me\n"
                              "CommunicationProtocol=tls\nTLSCAFile=/etc/dsclient/ca.pem\nReplyTimeout=7\n";
  const QString system = Write("etc-xdg/dsclient/dsclient.conf", systemText);
  const QString user = Write("home-config/dsclient/dsclient.conf", userText);
  EXPECT_EQ(TClientSettings::PlatformFiles(), QStringList({system, user}));
  // Taken before the program starts, so that a rewrite with identical bytes can show up as a
  // changed time.
  const QDateTime systemTime = QFileInfo(system).lastModified(), userTime = QFileInfo(user).lastModified();
  {
    int argc = 1;
    char name[] = "dsclient";
    char* argv[] = {name, nullptr};
    // The inner block destroys the program before the files are compared, so a write during
    // shutdown would be noticed too.
    TClientProgram program(argc, argv);
    EXPECT_EQ(program.FrmLogin->edDSServer().text(), "server.lan");
    EXPECT_EQ(program.FrmLogin->edPassowrd().text(), "mine");
    // The user name comes from the user's file and the password from the system's. ReplyTimeout is
    // not among these entries; it reaches the connection as a duration and is tested on the next
    // line.
    const std::vector<std::string> params = {"DriverUnit=DBXDataServer", "DSAuthenticationUser=me",
                                             "DSAuthenticationPassword=stored-pw", "CommunicationProtocol=tls",
                                             "TLSCAFile=/etc/dsclient/ca.pem"};
    EXPECT_EQ(program.DMClientContainer->MyDSServer->Params().Lines(), params);
    EXPECT_EQ(program.DMClientContainer->MyDSServer->ReplyTimeout(), std::chrono::seconds(7));
  }
  for (auto [path, text, time] : {std::tuple(system, systemText, systemTime), std::tuple(user, userText, userTime)}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).lastModified(), time) << path.toStdString();
  }
  // A lock or temporary file left beside the settings would also count as writing, so the
  // directory must still hold the one file.
  EXPECT_EQ(QDir(Dir.filePath("home-config/dsclient")).entryList(QDir::Files), QStringList({"dsclient.conf"}));
}

}  // namespace
}  // namespace ds
