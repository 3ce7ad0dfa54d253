// Packed changes come back exactly as they went in, and a delta's text reads into them with
// its faults reported in a fixed order whatever the order of its members.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "platform/sys/Exceptions.h"
#include "server/providers/DeltaReadThread.h"
#include "server/providers/DeltaReader.h"
#include "server/store/ChangeList.h"
#include "server/store/TableDef.h"

using namespace ds;
using namespace ds::server;

namespace {

using TCells = std::vector<std::optional<TStoreValue>>;

TEST(ChangeListTest, EveryCellComesBackAsItWent) {
  const std::vector<TRowChange> changes = {
      {TUpdateKind::Modify,
       {int64_t{0}, int64_t{-1}, int64_t{INT64_MIN}, int64_t{INT64_MAX}, std::nullopt, TStoreValue{}},
       {-0.0, 1e308, std::nan(""), std::string(), std::string(300, 'x'), std::string("caf\xC3\xA9\0z", 7)}},
      {TUpdateKind::Insert, TCells(2), {int64_t{1} << 40, std::nullopt, std::string("short")}},  // rows of any length
      {TUpdateKind::Delete, {}, TCells(6)},
  };
  TChangeList list(changes);
  ASSERT_EQ(list.Size(), changes.size());
  auto expectSame = [](const TCells& got, const TCells& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t c = 0; c < got.size(); ++c) {
      const auto& a = got[c];
      const auto& b = want[c];
      ASSERT_EQ(a.has_value(), b.has_value()) << c;
      if (!a) continue;
      ASSERT_EQ(a->index(), b->index()) << c;
      if (const auto* d = std::get_if<double>(&*a)) EXPECT_EQ(std::signbit(*d), std::signbit(std::get<double>(*b))) << c;
      if (!std::holds_alternative<double>(*a) || !std::isnan(std::get<double>(*a))) EXPECT_EQ(*a, *b) << c;
    }
  };
  // A change read where it lies, as the cells it stands for.
  auto fromView = [](const std::vector<TCellView>& cells) {
    TCells out;
    for (const TCellView& cell : cells) {
      switch (cell.Tag) {
        case TCellView::TTag::Absent: out.emplace_back(); break;
        case TCellView::TTag::Null: out.emplace_back(TStoreValue{}); break;
        case TCellView::TTag::Int: out.emplace_back(cell.Int); break;
        case TCellView::TTag::Double: out.emplace_back(cell.Double); break;
        case TCellView::TTag::Text: out.emplace_back(std::string(cell.Text)); break;
      }
    }
    return out;
  };
  // Out of order and twice: each unpacking is whole, whatever came before it.
  for (size_t i : {2, 0, 1, 1, 0}) {
    SCOPED_TRACE(i);
    const TRowChange& got = list.At(i);
    EXPECT_EQ(got.Kind, changes[i].Kind);
    EXPECT_EQ(list.KindAt(i), changes[i].Kind);
    expectSame(got.OldValues, changes[i].OldValues);
    expectSame(got.NewValues, changes[i].NewValues);
    const TChangeView& view = list.ViewAt(i);
    EXPECT_EQ(view.Kind, changes[i].Kind);
    expectSame(fromView(view.OldValues), changes[i].OldValues);
    expectSame(fromView(view.NewValues), changes[i].NewValues);
  }
  TRowChange replaced = list.At(1);
  replaced.NewValues[2] = std::string("a much longer text than before");
  list.Replace(1, replaced);
  EXPECT_EQ(std::get<std::string>(*list.At(1).NewValues[2]), "a much longer text than before");
  EXPECT_EQ(list.At(2).Kind, TUpdateKind::Delete);  // the others stay where they were
  EXPECT_THROW(list.At(3), EInvalidOperation);
  EXPECT_THROW(list.ViewAt(3), EInvalidOperation);
}

std::string FaultOf(const std::string& delta) {
  try {
    ReadDelta(delta, JobTable());
    return "<read>";
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
}

TEST(DeltaReaderTest, TheFirstMemberOfANameCountsAndFaultsComeInAFixedOrder) {
  // Members in any order; repeated ones after the first are passed over, as a look-up by
  // name would; the kind is judged first, then the original values, then the new ones.
  TChangeList read = ReadDelta(
      R"({"X":[1,{"y":2}],"Changes":[{"New":{"JOBNAME":"n","JOBID":7},"Old":{"JOBID":"?"},"UpdateKind":"ukInsert",)"
      R"("UpdateKind":"ukDelete","New":5}],"Changes":7})",
      JobTable());
  ASSERT_EQ(read.Size(), 1u);
  EXPECT_EQ(read.At(0).Kind, TUpdateKind::Insert);
  EXPECT_EQ(*read.At(0).NewValues[0], TStoreValue(int64_t{7}));
  EXPECT_EQ(*read.At(0).NewValues[1], TStoreValue(std::string("n")));
  EXPECT_FALSE(read.At(0).NewValues[2]);

  struct TCase {
    std::string Delta;
    const char* Fault;
  };
  const TCase cases[] = {
      {R"({"Changes":[{"New":{"JOBID":"x"},"UpdateKind":"ukUpsert"}]})", "Change 1 has no valid UpdateKind"},
      {R"({"Changes":[{"New":{"NOPE":1},"Old":{"JOBID":"x"},"UpdateKind":"ukModify"}]})",
       "Change 1: Field 'JOBID' needs an integer, not \"x\""},
      {R"({"Changes":[{"UpdateKind":"ukInsert","New":{"JOBNAME":{"a":[1,"b",{"c":null}],"d":true}}}]})",
       "Change 1: Field 'JOBNAME' needs a string, not {\"a\":[1,\"b\",{\"c\":null}],\"d\":true}"},
      {R"({"Changes":[{"UpdateKind":"ukInsert","New":{"JOBNAME":[")" + std::string(100, 'y') + R"("]}}]})",
       "Change 1: Field 'JOBNAME' needs a string, not [\"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"},
      // The first fault counts, and the changes after it are only counted.
      {R"({"Changes":[{"UpdateKind":"ukInsert","New":{"JOBID":1}},7,{"UpdateKind":"ukNope"}]})",
       "Change 2 is not an object"},
      {R"({"Changes":{"UpdateKind":"ukInsert"}})", "The delta is not an object with a list of changes"},
      {R"({"Other":[]})", "The delta is not an object with a list of changes"},
      {R"({"Changes":[})", "The delta is not valid JSON"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FaultOf(c.Delta), c.Fault) << c.Delta;

  // Too many changes is the fault even when an earlier change has one of its own.
  std::string many = R"({"Changes":[7)";
  for (size_t i = 0; i < kMaxDeltaChanges; ++i) many += ",{}";
  EXPECT_EQ(FaultOf(many + "]}"), "The delta has more than 1000000 changes");
}

TEST(DeltaReaderTest, AReadNoLongerWantedStopsWithoutAFault) {
  std::string delta = R"({"Changes":[)";
  for (int id = 1; id <= 2000; ++id)
    delta += (id > 1 ? "," : "") + std::string(R"({"UpdateKind":"ukInsert","New":{"JOBID":)") + std::to_string(id) + "}}";
  delta += "]}";
  TChangeBatches batches;
  batches.Cancel();
  ReadDeltaInBatches(delta, JobTable(), batches, 1);
  TChangeList batch;
  EXPECT_EQ(batches.Next(batch), TChangeBatches::TNext::End);
  EXPECT_FALSE(batches.Error());
  EXPECT_FALSE(batches.Push(TChangeList()));
  // A thread of its own stops the same way when the side applying gives up at once.
  { TDeltaReadThread reader(delta, JobTable()); }
}

}  // namespace
