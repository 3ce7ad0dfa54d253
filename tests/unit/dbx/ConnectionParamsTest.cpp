/*
 * Checks the ordered name=value list that holds connection settings and the way a connection
 * reacts to those settings, without needing a server. The list tests compare all lines after a
 * change, because position and spelling count as well as the value. The connection tests store
 * their settings first and expect Open to raise the error, since that is where the settings are
 * examined.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dbx/NameValueList.h"
#include "platform/dbx/SQLConnection.h"
#include "platform/sys/Exceptions.h"

namespace ds {
namespace {

TEST(NameValueList, SetValueReplacesInPlaceAppendsWhenAbsentAndRemovesOnEmpty) {
  struct TCase {
    const char* Name;
    const char* Value;
    std::vector<std::string> After;
  };
  // Each case starts again from a=1, b=2, c=3. Replacing keeps the line's position and the stored
  // spelling of the name, so setting B writes b=9. The name ends at the first '=', which is why
  // a=x=y is still the value of a.
  const TCase cases[] = {
      {"b", "9", {"a=1", "b=9", "c=3"}},           // replaced in place
      {"B", "9", {"a=1", "b=9", "c=3"}},           // names match without regard to case
      {"d", "4", {"a=1", "b=2", "c=3", "d=4"}},    // appended at the end
      {"b", "", {"a=1", "c=3"}},                   // removed
      {"d", "", {"a=1", "b=2", "c=3"}},            // nothing to remove, nothing added
      {"a", "x=y", {"a=x=y", "b=2", "c=3"}},       // the value may hold '='
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + "=" + c.Value);
    TNameValueList list{"a=1", "b=2", "c=3"};
    list.SetValue(c.Name, c.Value);
    EXPECT_EQ(list.Lines(), c.After);
  }
}

// The two authentication names are already present with empty values, so they are filled where
// they stand, while HostName and Port are appended in the order they are set. Blanks around a
// value are kept. An absent name also reads as empty text, so Values cannot tell it from a name
// without a value.
TEST(NameValueList, ALoginFillsTheStoredListInTheDocumentedOrder) {
  TNameValueList params{"DriverUnit=DBXDataServer", "DSAuthenticationUser=", "DSAuthenticationPassword="};
  params.SetValue("HostName", " server ");
  params.SetValue("Port", "211");
  params.SetValue("DSAuthenticationUser", "ann");
  params.SetValue("DSAuthenticationPassword", "secret");
  const std::vector<std::string> expected = {"DriverUnit=DBXDataServer", "DSAuthenticationUser=ann",
                                             "DSAuthenticationPassword=secret", "HostName= server ",
                                             "Port=211"};
  EXPECT_EQ(params.Lines(), expected);
  EXPECT_EQ(params.Values("hostname"), " server ");
  EXPECT_EQ(params.Values("Missing"), "");
}

TEST(SQLConnection, StartsClosedWithTheDataServerDriverAndCloseDoesNothing) {
  TSQLConnection connection;
  EXPECT_EQ(connection.DriverName(), "DataServer");
  EXPECT_FALSE(connection.LoginPrompt());
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(connection.DBXConnection(), nullptr);
  int notified = 0;
  connection.AddBeforeDisconnect([&] { ++notified; });
  connection.Close();
  EXPECT_EQ(notified, 0) << "closing a closed connection notifies nobody";
}

// The port is stored as text without complaint and converted by Open. The whole text must be a
// number, so "21 1" and "2.5" are refused rather than read as 21 and 2, and the connection stays
// closed.
TEST(SQLConnection, APortThatIsNotAWholeNumberFailsWithTheInvalidIntegerError) {
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "'abc' is not a valid integer value"},
      {"21 1", "'21 1' is not a valid integer value"},
      {"2.5", "'2.5' is not a valid integer value"},
  };
  for (const auto& [port, message] : cases) {
    TSQLConnection connection;
    connection.Params().SetValue("HostName", "127.0.0.1");
    connection.Params().SetValue("Port", port);
    try {
      connection.Open();
      FAIL() << "opened with port " << port;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_FALSE(connection.Connected());
  }
}

TEST(SQLConnection, RefusesWhatItCannotOpenBeforeTouchingTheNetwork) {
  TSQLConnection outOfRange;
  // 70000 is a whole number, but the highest TCP port is 65535. It raises the same exception type
  // as text that is no number.
  outOfRange.Params().SetValue("Port", "70000");
  EXPECT_THROW(outOfRange.Open(), EConvertError);

  TSQLConnection otherDriver;
  otherDriver.SetDriverName("Firebird");
  EXPECT_THROW(otherDriver.Open(), TDBXError);

  TSQLConnection prompt;
  // An unknown driver or protocol raises TDBXError, whereas asking for a login prompt raises
  // EInvalidOperation, so callers that catch only one type miss the other.
  prompt.SetLoginPrompt(true);
  EXPECT_THROW(prompt.Open(), EInvalidOperation);

  TSQLConnection http;
  http.Params().SetValue("CommunicationProtocol", "http");
  EXPECT_THROW(http.Open(), TDBXError);
}

}  // namespace
}  // namespace ds
