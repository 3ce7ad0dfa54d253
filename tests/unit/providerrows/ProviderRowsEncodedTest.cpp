// A provider's rows written straight from the store as chunk text must be the rows the
// general path gives, cut at the same limits, continuing across chunks without a gap or
// a repeat, and ending exactly when the rows do.
#include "platform/wire/MessageCodec.h"
#include "platform/wire/RowEncoder.h"
#include "platform/wire/RowsDecoder.h"
#include "server/providers/ProviderCatalogue.h"
#include "server/providers/ProviderRowSource.h"
#include "server/providers/WireCells.h"
#include "server/store/BenchTable.h"
#include "ServerClassesFixture.h"

using namespace ds;
using namespace ds::server;

namespace {

const TTableDef& Bench() { return *FindProvider("TDMMainServerModule", "DSPBench")->Table; }

class ProviderRowsEncodedTest : public server::test::ServerClassesFixture {
 protected:
  // The whole result as chunks of the fast path, each chunk's text and its eof flag.
  std::vector<std::pair<std::string, bool>> Chunks(TRowQuery query, size_t maxRows, size_t maxBytes,
                                                   size_t chunksPerRead = 1) {
    TProviderRowSource source(SharedStore(), Bench(), std::move(query), 1000, chunksPerRead);
    std::vector<std::pair<std::string, bool>> chunks;
    for (bool eof = false; !eof;) {
      std::string text;
      source.AppendEncoded(text, maxRows, maxBytes, eof);
      chunks.emplace_back(std::move(text), eof);
      if (chunks.size() > 10000) ADD_FAILURE() << "no end";
      if (chunks.size() > 10000) break;
    }
    return chunks;
  }
  // The same rows through Next and the row encoder, as one text.
  std::string Expected(TRowQuery query) {
    TProviderRowSource source(SharedStore(), Bench(), std::move(query));
    return server::test::EncodedRows(source);
  }
};

TEST_F(ProviderRowsEncodedTest, ChunksJoinToTheRowsOfTheGeneralPathWithinTheirLimits) {
  GenerateBigTable(Store(), 2500);
  struct TCase {
    int64_t Skip, Count;
    size_t MaxRows, MaxBytes, ChunksPerRead;
  };
  // Several chunks a read (as for a database server) must cut the same chunks.
  const TCase cases[] = {{0, -1, 1000, 256 * 1024, 1}, {0, -1, 1000, 3000, 1}, {7, 1001, 250, 1 << 20, 1},
                         {2490, -1, 1000, 1 << 20, 1}, {0, 500, 500, 1 << 20, 1}, {2500, -1, 1000, 1 << 20, 1},
                         {0, -1, 1000, 256 * 1024, 4}, {0, -1, 1000, 3000, 4}, {7, 1001, 250, 1 << 20, 3},
                         {2490, -1, 1000, 1 << 20, 4}, {0, 500, 500, 1 << 20, 4}, {2500, -1, 1000, 1 << 20, 4},
                         {0, 2000, 1000, 1 << 20, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("skip " + std::to_string(c.Skip) + " count " + std::to_string(c.Count) + " rows " +
                 std::to_string(c.MaxRows) + " bytes " + std::to_string(c.MaxBytes) + " chunks a read " +
                 std::to_string(c.ChunksPerRead));
    const TRowQuery query{{}, c.Skip, c.Count, {}};
    const auto chunks = Chunks(query, c.MaxRows, c.MaxBytes, c.ChunksPerRead);
    if (c.ChunksPerRead > 1) {
      // The same cut as one chunk a read gives.
      const auto single = Chunks(query, c.MaxRows, c.MaxBytes, 1);
      EXPECT_EQ(chunks, single);
    }
    std::string joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
      const auto& [text, eof] = chunks[i];
      EXPECT_EQ(eof, i + 1 == chunks.size());
      if (text.empty()) continue;
      std::string payload = R"({"op":"rows","reader":1,"rows":[)" + text + R"(],"eof":true})";
      const auto rows = std::get<wire::TRowsMsg>(wire::DecodeRowsReply(payload, ColumnsOf(Bench()))).Rows;
      EXPECT_LE(rows.size(), c.MaxRows);
      // Closed after the row that reaches the byte limit: without its last row it was below.
      std::string shorter;
      for (size_t r = 0; r + 1 < rows.size(); ++r) wire::AppendEncodedRow(ColumnsOf(Bench()), rows[r], shorter);
      EXPECT_LT(shorter.size(), c.MaxBytes);
      joined += (joined.empty() ? "" : ",") + text;
    }
    EXPECT_EQ(joined, Expected(query));
  }
}

TEST_F(ProviderRowsEncodedTest, ParametersRestrictTheRowsAsOnTheGeneralPath) {
  GenerateBigTable(Store(), 300);
  const TRowQuery query{{TFieldMatch{5, TStoreValue(int64_t{1})}}, 0, -1, {}};
  const auto chunks = Chunks(query, 40, 1 << 20);
  std::string joined;
  for (const auto& chunk : chunks)
    if (!chunk.first.empty()) joined += (joined.empty() ? "" : ",") + chunk.first;
  EXPECT_FALSE(joined.empty());
  EXPECT_EQ(joined, Expected(query));
}

}  // namespace
