// A read split into key ranges read side by side must give the rows a single read gives, in
// key order, each once, within its limit, also when rows change between the ranges' reads,
// and its chunks must be cut where one read after another cuts them.
#include <set>

#include "platform/wire/RowEncoder.h"
#include "server/providers/EarlyRanges.h"
#include "server/providers/KeyRangeReader.h"
#include "server/providers/ProviderCatalogue.h"
#include "server/providers/ProviderRowSource.h"
#include "server/store/BenchTable.h"
#include "server/store/SqliteConnection.h"
#include "ServerClassesFixture.h"

using namespace ds;
using namespace ds::server;

namespace {

const TTableDef& Bench() { return *FindProvider("TDMMainServerModule", "DSPBench")->Table; }

class KeyRangeReaderTest : public server::test::ServerClassesFixture {
 protected:
  // Every range's rows, joined, as one chunk text would hold them.
  std::string ReadAll(TKeyRangeReader& reader) {
    std::string joined;
    TRangeText range;
    while (reader.Next(range)) {
      EXPECT_FALSE(range.RowEnds.empty());
      EXPECT_EQ(range.RowEnds.back(), range.Text.size());
      joined += (joined.empty() ? "" : ",") + range.Text;
    }
    return joined;
  }
  // The store's key-range reads, sharing the store.
  std::shared_ptr<IParallelReads> RangeReads() {
    std::shared_ptr<TStore> store = SharedStore();
    IParallelReads* reads = store->ParallelReads();
    return reads ? std::shared_ptr<IParallelReads>(store, reads) : nullptr;
  }
  std::string Expected(TRowQuery query) {
    TProviderRowSource source(SharedStore(), Bench(), std::move(query));
    return server::test::EncodedRows(source);
  }
  // The chunks of a source reading at most parallelReads ranges at once.
  std::vector<std::pair<std::string, bool>> Chunks(const TRowQuery& query, size_t maxRows, size_t maxBytes,
                                                   size_t parallelReads, const TTableDef& table = Bench()) {
    TProviderRowSource source(SharedStore(), table, query, 1000, 1, parallelReads);
    std::vector<std::pair<std::string, bool>> chunks;
    for (bool eof = false; !eof && chunks.size() < 10000;) {
      std::string text;
      source.AppendEncoded(text, maxRows, maxBytes, eof);
      chunks.emplace_back(std::move(text), eof);
    }
    return chunks;
  }
  // The first key field of every row in a text of encoded rows.
  static std::vector<int64_t> Keys(const std::string& text) {
    std::vector<int64_t> keys;
    for (size_t at = text.find('['); at != std::string::npos; at = text.find("],[", at)) {
      at += text[at] == '[' ? 1 : 3;
      keys.push_back(std::stoll(text.substr(at, text.find(',', at) - at)));
    }
    return keys;
  }
  // A second writer beside the store's waits for the lock as the store's own connections
  // do: without a wait it fails at once ("database is locked") while another holds it.
  static void WaitForLocks(TSqliteConnection& writer) { sqlite3_busy_timeout(writer.Handle(), 30000); }
};

TEST_F(KeyRangeReaderTest, RangesJoinToTheRowsOfOneRead) {
  GenerateBigTable(Store(), 500);
  ASSERT_TRUE(RangeReads());
  ASSERT_GT(RangeReads()->Threads(), 1u);
  struct TCase {
    TRowQuery Query;
    TKeyRangePlan Plan;
  };
  const TFieldMatch active{5, TStoreValue(int64_t{1})};
  // Small ranges, byte bounds that cut ranges short, ranges sized by their rows' text,
  // limits inside and past a range, a filter, a skip, a start after a key, and nothing left.
  const TCase cases[] = {
      {{{}, 0, -1, {}}, {3, 7, 3, 1 << 20, 1 << 20}},
      {{{}, 0, -1, {}}, {2, 50, 10, 300, 300}},
      {{{}, 0, -1, {}}, {3, 50, 10, 1 << 20, 500}},
      {{{}, 13, 101, {}}, {3, 7, 3, 1 << 20, 1 << 20}},
      {{{}, 0, 64, {}}, {3, 20, 5, 150, 150}},
      {{{}, 0, -1, TStoreValue(int64_t{250})}, {3, 40, 40, 1 << 20, 1 << 20}},
      {{{active}, 3, -1, {}}, {3, 9, 2, 400, 400}},
      {{{active}, 0, 40, TStoreValue(int64_t{100})}, {2, 16, 16, 1 << 20, 1 << 20}},
      {{{}, 499, -1, {}}, {3, 7, 3, 1 << 20, 1 << 20}},
      {{{}, 600, -1, {}}, {3, 7, 3, 1 << 20, 1 << 20}},
      {{{}, 0, -1, TStoreValue(int64_t{500})}, {3, 7, 3, 1 << 20, 1 << 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("skip " + std::to_string(c.Query.Skip) + " count " + std::to_string(c.Query.MaxRows) + " rows " +
                 std::to_string(c.Plan.Rows) + " bytes " + std::to_string(c.Plan.MaxBytes));
    TKeyRangeReader reader(RangeReads(), Bench(), c.Query, c.Plan);
    EXPECT_EQ(ReadAll(reader), Expected(c.Query));
  }
}

TEST_F(KeyRangeReaderTest, RowsChangedBetweenTheRangesReadsComeOnceInKeyOrder) {
  TSqliteConnection writer(FServices.DatabasePath);
  WaitForLocks(writer);
  for (const int64_t limit : {int64_t{-1}, int64_t{150}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    GenerateBigTable(Store(), 400);
    // Odd keys only, so that rows can be added inside ranges already planned.
    writer.Exec("DELETE FROM BENCH WHERE ID % 2 = 0");
    TKeyRangeReader reader(RangeReads(), Bench(), {{}, 0, limit, {}}, {3, 10, 4, 1 << 20, 1 << 20});
    TRangeText range;
    ASSERT_TRUE(reader.Next(range));
    std::string joined = range.Text;
    writer.Exec("BEGIN; INSERT INTO BENCH (ID, NAME) SELECT ID + 1, 'added' FROM BENCH WHERE ID % 2 = 1; "
                "DELETE FROM BENCH WHERE ID BETWEEN 101 AND 151 AND ID % 2 = 1; COMMIT");
    joined += "," + ReadAll(reader);
    const std::vector<int64_t> keys = Keys(joined);
    for (size_t i = 1; i < keys.size(); ++i) ASSERT_LT(keys[i - 1], keys[i]) << "at " << i;
    const std::set<int64_t> seen(keys.begin(), keys.end());
    // Rows there before and after: each once, up to the limit, which holds exactly.
    const int64_t last = limit < 0 ? 400 : keys.back();
    for (int64_t id = 1; id <= last; id += 2)
      if (id < 101 || id > 151) {
        EXPECT_TRUE(seen.count(id)) << id;
      }
    if (limit >= 0) {
      EXPECT_EQ(static_cast<int64_t>(keys.size()), limit);
    }
  }
}

// Ranges planned while a first chunk is read are kept only when that chunk ends where they
// start: after any other key, rows would be lost or come twice.
TEST_F(KeyRangeReaderTest, RangesPlannedDuringTheFirstChunkAreKeptOnlyWhenItEndsWhereTheyStart) {
  GenerateBigTable(Store(), 300);
  // The first chunk skips 5 rows and holds 100, so it ends at key 105.
  auto planned = [&](int64_t limit) {
    const TRowQuery first{{}, 5, limit, {}};
    const TRowQuery rest{{}, 0, limit < 0 ? -1 : limit - 100, {}};
    auto early = std::make_shared<TEarlyRanges>(RangeReads(), Bench(), first, 100, rest,
                                                TKeyRangePlan{3, 40, 20, 1 << 20, 1 << 20});
    early->Run();  // here rather than on a store thread, so that it surely ran
    return early;
  };
  for (const int64_t limit : {int64_t{-1}, int64_t{150}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    std::unique_ptr<TKeyRangeReader> kept = planned(limit)->Take(TStoreValue(int64_t{105}));
    ASSERT_TRUE(kept);
    EXPECT_EQ(ReadAll(*kept), Expected({{}, 105, limit < 0 ? -1 : limit - 100, {}}));
  }
  EXPECT_FALSE(planned(-1)->Take(TStoreValue(int64_t{104})));
  EXPECT_FALSE(planned(-1)->Take(std::nullopt));
  // Ended before it began: it never plans.
  TEarlyRanges late(RangeReads(), Bench(), {{}, 5, -1, {}}, 100, {{}, 0, -1, {}}, {});
  EXPECT_FALSE(late.Take(TStoreValue(int64_t{105})));
  late.Run();
  EXPECT_FALSE(late.Take(TStoreValue(int64_t{105})));
}

TEST_F(KeyRangeReaderTest, AFailedRangeReadIsRaised) {
  GenerateBigTable(Store(), 100);
  // The keys can be read, the rows cannot: the failure comes from a range read.
  static const TTableDef broken{"BENCH",
                                {{"ID", TFieldKind::Int32, 0, true, pfInKey | pfInWhere},
                                 {"NO_SUCH_FIELD", TFieldKind::Int32, 0, false, pfInUpdate}},
                                "ID"};
  TKeyRangeReader reader(RangeReads(), broken, {{}, 0, -1, {}}, {3, 10, 10, 1 << 20, 1 << 20});
  TRangeText range;
  EXPECT_THROW(reader.Next(range), EDatabaseError);
}

TEST_F(KeyRangeReaderTest, ChunksAreCutAsByOneReadAfterAnother) {
  GenerateBigTable(Store(), 5200);
  struct TCase {
    int64_t Skip, Count;
    size_t MaxRows, MaxBytes;
  };
  // Whole chunks, byte-bound chunks, a skip, limits ending inside, at and past a chunk, and
  // a read that ends where a chunk does.
  const TCase cases[] = {{0, -1, 1000, 256 * 1024}, {0, -1, 1000, 20000}, {7, 2001, 1000, 1 << 20},
                         {0, 3000, 1000, 1 << 20},  {0, 3500, 250, 1 << 20}, {200, -1, 1000, 1 << 20},
                         {5199, -1, 1000, 1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE("skip " + std::to_string(c.Skip) + " count " + std::to_string(c.Count) + " rows " +
                 std::to_string(c.MaxRows) + " bytes " + std::to_string(c.MaxBytes));
    const TRowQuery query{{}, c.Skip, c.Count, {}};
    EXPECT_EQ(Chunks(query, c.MaxRows, c.MaxBytes, 3), Chunks(query, c.MaxRows, c.MaxBytes, 1));
  }
  const TRowQuery active{{TFieldMatch{5, TStoreValue(int64_t{0})}}, 0, -1, {}};
  EXPECT_EQ(Chunks(active, 1000, 1 << 20, 3), Chunks(active, 1000, 1 << 20, 1));
  // A text key.
  TSqliteConnection writer(FServices.DatabasePath);
  WaitForLocks(writer);
  writer.Exec("WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < 2500) "
              "INSERT INTO COUNTRY (COUNTRY, CURRENCY) SELECT printf('C%05d', X), 'EUR' FROM N");
  for (const int64_t skip : {0, 30})
    EXPECT_EQ(Chunks({{}, skip, -1, {}}, 300, 1 << 20, 3, CountryTable()),
              Chunks({{}, skip, -1, {}}, 300, 1 << 20, 1, CountryTable()));
}

}  // namespace

namespace {

// A range read runs once, by whoever comes first, and not at all once cancelled.
TEST(RangeReadTest, RunsOnceByWhoeverComesFirstAndNotAfterACancel) {
  int runs = 0;
  auto read = [&runs] {
    ++runs;
    TRangeText text;
    text.Text = "[1]";
    text.RowEnds = {3};
    return text;
  };
  TRangeRead taken(read);
  EXPECT_EQ(taken.Take().Text, "[1]");
  taken.Run();
  EXPECT_EQ(runs, 1);

  TRangeRead run(read);
  run.Run();
  EXPECT_EQ(run.Take().RowEnds, std::vector<size_t>{3});
  EXPECT_EQ(runs, 2);

  TRangeRead cancelled(read);
  cancelled.Cancel();
  cancelled.Run();
  EXPECT_EQ(runs, 2);
  EXPECT_THROW(cancelled.Take(), EInvalidOperation);
}

}  // namespace
