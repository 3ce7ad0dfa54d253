/*
 * Tests reading a large result that the server sends in chunks while the client is already going
 * through the rows. The suite builds a database in a temporary folder, adds a user and starts one
 * server on it, which the tests share, each over a connection of its own. BenchCommand prepares
 * the request and Rows runs it and hands out the reader. The tests then read to the end,
 * interleave readers with other calls, drop readers midway or close the connection under them. A
 * plain call afterwards shows that requests and replies still match up.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ServerFixture.h"
#include "TempFolder.h"
#include "platform/sys/AnsiCodePage.h"
#include "platform/dbx/DBXCommand.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"
#include "server/store/BenchTable.h"
#include "server/store/SqliteStore.h"

namespace ds::test {
namespace {

constexpr int kRows = 2600;  // three chunks of at most 1000 rows

// A server on a database with a generated table of kRows rows and no customers.
class StreamingReader : public TServerFixture {
 protected:
  // Hides the fixture's own set-up, so the order here is complete: fill the database, remove the
  // customers, add the user, and only then start the server.
  static void SetUpTestSuite() {
    FFolder = std::make_unique<TTempFolder>("ds-stream");
    const auto db = FFolder->Path() / "big.db";
    {
      // The inner block destroys the store before the file is opened again through plain SQLite.
      server::TSqliteStore store(db);
      GenerateBigTable(store, kRows);
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    // The generated table stays, but the customer methods now have nothing to return, which the
    // last test relies on.
    ASSERT_EQ(sqlite3_exec(raw, "DELETE FROM CUSTOMER", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    const auto passwordFile = FFolder->Path() / "password";
    // The temporary stream closes at the end of the statement, so the password is on disk when
    // useradd reads it.
    std::ofstream(passwordFile) << "stream-password\n";
    auto [status, output] = TDsServerProcess::RunOnce(
        {"useradd", "--db", db.string(), "--user", "streamer", "--password-file", passwordFile.string()});
    ASSERT_EQ(status, 0) << output;
    TDsServerOptions options;
    options.User = "streamer";
    options.Password = "stream-password";
    // The account was made by useradd above, in the very database that ExtraArgs names.
    options.AddUser = false;
    options.ExtraArgs = {"--db", db.string()};
    // This is the base fixture's static member, so the inherited Open() connects to this server.
    FServer = std::make_unique<TDsServerProcess>(options);
  }
  static void TearDownTestSuite() {
    // The server goes first, because its database lies in the folder.
    FServer.reset();
    FFolder.reset();
  }

  // AS_GetRecords of the generated table: all rows, with their structure.
  static std::unique_ptr<TDBXCommand> BenchCommand(TDBXConnection& connection) {
    auto command = connection.CreateCommand();
    command->SetCommandType(kDBXServerMethodCommandType);
    command->SetText("TDMMainServerModule.AS_GetRecords");
    command->Prepare();
    TDBXParameterList& p = command->Parameters();
    // Parameters 0 to 4 are the input; number 5 is left alone here and holds the reader once Rows
    // has executed the command.
    p.Parameter(0).Value().SetWideString("DSPBench");
    p.Parameter(1).Value().SetInt32(-1);
    p.Parameter(2).Value().SetInt32(1);
    p.Parameter(3).Value().SetJSONValue(std::make_unique<TJSONNull>());
    p.Parameter(4).Value().SetInt32(0);
    return command;
  }
  static TOwnedOrBorrowed<TDBXReader> Rows(TDBXCommand& command, bool owner) {
    command.ExecuteUpdate();
    return command.Parameters().Parameter(5).Value().GetDBXReader(owner);
  }

  static inline std::unique_ptr<TTempFolder> FFolder;
};

TEST_F(StreamingReader, EveryRowArrivesInOrderAcrossChunksWithItsTypes) {
  auto connection = Open();
  auto command = BenchCommand(*connection->DBXConnection());
  TOwnedOrBorrowed<TDBXReader> reader = Rows(*command, true);
  ASSERT_EQ(reader->ColumnCount(), 6);
  EXPECT_EQ(reader->ColumnType(0), TDBXDataType::Int32);
  EXPECT_EQ(reader->ColumnType(1), TDBXDataType::AnsiString);
  // The value is masked first, so other provider flags may be set on the key column as well.
  EXPECT_EQ(reader->ValueType(0).ProviderFlags & TDBXProviderFlag::InKey, TDBXProviderFlag::InKey);
  int count = 0;
  while (reader->Next()) {
    ++count;
    ASSERT_EQ(reader->Value("ID").GetInt32(), count);
    // Multiples of 0.25 in this range are exact in binary, so comparing doubles for equality is
    // sound. Row 3, for example, has ID 3, AMOUNT 0.75 and ACTIVE true.
    ASSERT_EQ(reader->Value("AMOUNT").GetDouble(), count * 0.25);
    ASSERT_EQ(reader->Value("ACTIVE").GetBoolean(), count % 2 == 1);
  }
  EXPECT_EQ(count, kRows);
  EXPECT_FALSE(reader->Next());
  TDSServerMethodsClient after(connection->DBXConnection());
  EXPECT_NO_THROW(after.GetServerDateTime()) << "the exchange is in step after the last chunk";
}

TEST_F(StreamingReader, TwoReadersReadTurnAboutKeepTheirOwnRows) {
  auto connection = Open();
  auto first = BenchCommand(*connection->DBXConnection());
  auto second = BenchCommand(*connection->DBXConnection());
  TOwnedOrBorrowed<TDBXReader> a = Rows(*first, true);
  TOwnedOrBorrowed<TDBXReader> b = Rows(*second, true);
  TDSServerMethodsClient between(connection->DBXConnection());
  for (int row = 1; row <= kRows; ++row) {
    ASSERT_TRUE(a->Next());
    ASSERT_EQ(a->Value(0).GetInt32(), row);
    // The second reader moves at half speed, so the two are mostly in different chunks: when the
    // first is at row 2600, the second is at 1300.
    if (row % 2 == 0) {
      ASSERT_TRUE(b->Next());
      ASSERT_EQ(b->Value(0).GetInt32(), row / 2);
    }
    // Happens at rows 700, 1400 and 2100, with both readers unfinished.
    if (row % 700 == 0) between.GetServerDateTime();  // other calls in the middle of the streams
  }
  EXPECT_FALSE(a->Next());
  int rest = 0;
  while (b->Next()) ++rest;
  // The second reader has taken 1300 of the 2600 rows in the loop, so 1300 must be left.
  EXPECT_EQ(rest, kRows / 2);
}

TEST_F(StreamingReader, ReadersLeftUnfinishedAreClosedOnTheServer) {
  auto connection = Open();
  auto command = BenchCommand(*connection->DBXConnection());
  // More unfinished readers than a session may keep open at once.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    // The owner argument alternates, so readers are dropped under both kinds of ownership.
    TOwnedOrBorrowed<TDBXReader> reader = Rows(*command, i % 2 == 0);
    // Reads 0, 5 or 10 rows in turn, well inside the first chunk, so each reader is left with rows
    // outstanding.
    for (int row = 0; row < 5 * (i % 3); ++row) ASSERT_TRUE(reader->Next());
  }
  // The same command runs once more and has to deliver the full table, which shows that the
  // abandoned readers used nothing up.
  TOwnedOrBorrowed<TDBXReader> last = Rows(*command, false);
  int count = 0;
  while (last->Next()) ++count;
  EXPECT_EQ(count, kRows);
}

TEST_F(StreamingReader, ReadersLeftWhileTheirNextChunkIsDecodedEndCleanly) {
  auto connection = Open();
  auto command = BenchCommand(*connection->DBXConnection());
  TDSServerMethodsClient between(connection->DBXConnection());
  // Past the first chunk, the next one is taken in and decoded while these rows are read.
  for (const int stop : {1001, 1002, 1500, 1999, 2001, 2599}) {
    // With chunks of 1000 rows, 1001 and 2001 are the first rows of the second and third chunk,
    // 1999 is one short of the second's end and 2599 one short of the last row.
    SCOPED_TRACE(stop);
    {
      // The reader is destroyed at the end of the inner block, before the call below uses the
      // connection again.
      TOwnedOrBorrowed<TDBXReader> reader = Rows(*command, true);
      for (int row = 1; row <= stop; ++row) {
        ASSERT_TRUE(reader->Next());
        ASSERT_EQ(reader->Value(0).GetInt32(), row);
      }
    }
    EXPECT_NO_THROW(between.GetServerDateTime()) << "the exchange is in step after the reader";
  }
}

TEST_F(StreamingReader, AReaderThatOutlivesItsConnectionRefusesTheRowsItHasNot) {
  auto connection = Open();
  // Declared outside the block so that it outlives the command as well as the open connection.
  TOwnedOrBorrowed<TDBXReader> reader;
  {
    auto command = BenchCommand(*connection->DBXConnection());
    reader = Rows(*command, false);
  }
  connection->Close();
  // Rows already received stay readable after the close: 1000 calls of Next succeed, and the one
  // for row 1001 needs the server and raises.
  int read = 0;
  try {
    while (reader->Next()) ++read;
    FAIL() << "read every row without a connection";
  } catch (const TDBXError& e) {
    EXPECT_NE(std::string(e.what()).find("closed"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read, 1000) << "the first chunk came with the result";
}

// The same lack of customers shows in three forms: a null pointer for an object, a JSON null value
// for JSON, and a list that exists but has size 0.
TEST_F(StreamingReader, NoCustomersGiveNoObjectJSONNullAndAnEmptyList) {
  auto connection = Open();
  TDSServerMethodsClient proxy(connection->DBXConnection());
  EXPECT_EQ(proxy.Customer(), nullptr);
  TOwnedOrBorrowed<TJSONValue> mvp = proxy.MVPCustomer();
  EXPECT_TRUE(mvp->Is<TJSONNull>());
  // Turning the JSON null back into an object gives a null pointer again, in line with what
  // Customer() returned.
  EXPECT_EQ(TBaseObject::JSONToObject<TCustomer>(mvp.get()), nullptr);
  EXPECT_EQ(proxy.ListofCustomer()->Size(), 0);
}

}  // namespace
}  // namespace ds::test
