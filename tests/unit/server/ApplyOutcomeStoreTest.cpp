// The outcome of an apply sent with an id is kept in the apply's own transaction, on both
// stores: the same id is never applied twice, an id asked about before it arrived is never
// applied afterwards, and kept outcomes are bounded and pruned.
#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "server/providers/OutcomePruner.h"

using namespace ds;
using namespace ds::server;

namespace {

const std::optional<TStoreValue> kAbsent;

TRowChange InsertJob(int64_t jobId, const std::string& name) {
  return {TUpdateKind::Insert, std::vector<std::optional<TStoreValue>>(4), {TStoreValue(jobId), TStoreValue(name), TStoreValue("d"), TStoreValue{}}};
}

TApplyStamp Stamp(const std::string& id, const std::string& user = "alice", int64_t time = 1'800'000'000) {
  TApplyStamp stamp;
  stamp.Id = id;
  stamp.User = user;
  stamp.Time = time;
  stamp.AnswerText = [](const TApplyResult& r) { return "{\"ErrorCount\":" + std::to_string(r.ErrorCount) + "}"; };
  return stamp;
}

std::string Id(int n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), 'a') + id;
}

class ApplyOutcomeStoreTest : public ds::server::test::StoreFixture {
 protected:
  TApplyResult Apply(const std::vector<TRowChange>& changes, const TApplyStamp& stamp, int maxErrors = -1) {
    return FStore->ApplyChangeList(JobTable(), TChangeList(changes), maxErrors, {}, &stamp);
  }
  int64_t Jobs() { return FStore->CountRows(JobTable()); }
};

}  // namespace

DS_STORE_CASES(ApplyOutcomeStoreTest);

TEST_P(ApplyOutcomeStoreTest, AnAppliedIdKeepsItsAnswerAndIsNeverAppliedAgain) {
  const int64_t before = Jobs();
  const TApplyStamp stamp = Stamp(Id(1));
  EXPECT_EQ(Apply({InsertJob(50, "fifty")}, stamp).ErrorCount, 0);
  EXPECT_EQ(Jobs(), before + 1);
  const auto kept = FStore->FindApplyOutcome(stamp.Id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->State, TApplyState::Done);
  EXPECT_EQ(kept->Text, "{\"ErrorCount\":0}");
  EXPECT_EQ(kept->User, "alice");
  // Sent again (through another server of the store): refused before anything is written.
  std::unique_ptr<TStore> other = OpenAgain();
  EXPECT_THROW(other->ApplyChangeList(JobTable(), TChangeList({InsertJob(51, "again")}), -1, {}, &stamp),
               EApplyRepeated);
  EXPECT_EQ(Jobs(), before + 1);
  const TApplyOutcome settled = other->SettleApply(stamp, std::chrono::seconds(5));
  EXPECT_EQ(settled.State, TApplyState::Done);
  EXPECT_EQ(settled.Text, "{\"ErrorCount\":0}");
}

TEST_P(ApplyOutcomeStoreTest, AnIdAskedAboutBeforeItArrivedIsNeverApplied) {
  const TApplyStamp stamp = Stamp(Id(2));
  EXPECT_FALSE(FStore->FindApplyOutcome(stamp.Id));
  EXPECT_EQ(FStore->SettleApply(stamp, std::chrono::seconds(5)).State, TApplyState::NotApplied);
  const int64_t before = Jobs();
  EXPECT_THROW(Apply({InsertJob(52, "late")}, stamp), EApplyRepeated);
  EXPECT_EQ(Jobs(), before);
  EXPECT_EQ(FStore->SettleApply(stamp, std::chrono::seconds(5)).State, TApplyState::NotApplied);
}

TEST_P(ApplyOutcomeStoreTest, ARolledBackOrFailedApplyKeepsOnlyTheOutcomeItIsGiven) {
  // Too many refusals roll the apply back: nothing of it is kept in its transaction.
  const TApplyStamp rolled = Stamp(Id(3));
  TRowChange stale{TUpdateKind::Delete, {TStoreValue(int64_t{1}), TStoreValue("no such name"), TStoreValue("x"), TStoreValue{}},
                   std::vector<std::optional<TStoreValue>>(4)};
  const TApplyResult result = Apply({InsertJob(53, "kept?"), stale}, rolled, 0);
  EXPECT_TRUE(result.RolledBack);
  EXPECT_FALSE(FStore->FindApplyOutcome(rolled.Id));
  FStore->KeepApplyOutcome(rolled, TApplyState::Done, "{\"RolledBack\":true}");
  FStore->KeepApplyOutcome(rolled, TApplyState::Failed, "second");  // the first one stays
  EXPECT_EQ(FStore->FindApplyOutcome(rolled.Id)->Text, "{\"RolledBack\":true}");
  EXPECT_EQ(FStore->SettleApply(rolled, std::chrono::seconds(5)).State, TApplyState::Done);
}

TEST_P(ApplyOutcomeStoreTest, AUserBeyondTheKeptOutcomesIsRefusedAndOldOnesArePruned) {
  const int64_t now = 1'800'000'000;
  TApplyStamp old = Stamp(Id(10), "bob", now - kApplyOutcomeKeepSeconds - 1);
  FStore->KeepApplyOutcome(old, TApplyState::Done, "{}");
  for (int i = 0; i < 2; ++i) {
    TApplyStamp stamp = Stamp(Id(11 + i), "bob", now);
    stamp.MaxPerUser = 2;
    Apply({InsertJob(60 + i, "ok")}, stamp);
  }
  TApplyStamp third = Stamp(Id(13), "bob", now);
  third.MaxPerUser = 2;
  const int64_t before = Jobs();
  try {
    Apply({InsertJob(62, "too many")}, third);
    ADD_FAILURE() << "the third apply went through";
  } catch (const EApplyRepeated&) {
    ADD_FAILURE() << "refused as a repeat";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("at most 2 applies per user"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Jobs(), before);
  EXPECT_FALSE(FStore->FindApplyOutcome(third.Id));
  // Another user is not held back by bob's.
  TApplyStamp carol = Stamp(Id(14), "carol", now);
  carol.MaxPerUser = 2;
  EXPECT_NO_THROW(Apply({InsertJob(63, "carol")}, carol));

  EXPECT_EQ(FStore->PruneApplyOutcomes(now - kApplyOutcomeKeepSeconds), 1);
  EXPECT_FALSE(FStore->FindApplyOutcome(old.Id));
  EXPECT_TRUE(FStore->FindApplyOutcome(Id(11)));
}

TEST_P(ApplyOutcomeStoreTest, ThePrunerDropsOutcomesOlderThanADayAndStopsAtOnce) {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  FStore->KeepApplyOutcome(Stamp(Id(20), "dave", now - kApplyOutcomeKeepSeconds - 60), TApplyState::Done, "{}");
  FStore->KeepApplyOutcome(Stamp(Id(21), "dave", now - kApplyOutcomeKeepSeconds + 60), TApplyState::Done, "{}");
  const auto made = std::chrono::steady_clock::now();
  {
    // Its own rounds start a minute after it does: destroying it meanwhile does not wait for them.
    TOutcomePruner pruner(std::shared_ptr<TStore>(FStore.get(), [](TStore*) {}), nullptr);
    EXPECT_EQ(pruner.PruneOnce(), 1);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - made, std::chrono::seconds(30));
  EXPECT_FALSE(FStore->FindApplyOutcome(Id(20)));
  EXPECT_TRUE(FStore->FindApplyOutcome(Id(21)));
}

TEST_P(ApplyOutcomeStoreTest, SettledIdsAreForgottenOnlyWhenTheyAreTheUsersDoneOrFailedOnes) {
  const int64_t now = 1'800'000'000;
  Apply({InsertJob(70, "done")}, Stamp(Id(30), "erin", now));
  FStore->KeepApplyOutcome(Stamp(Id(31), "erin", now), TApplyState::Failed, "{}");
  FStore->SettleApply(Stamp(Id(32), "erin", now), std::chrono::seconds(5));  // marked not applied
  Apply({InsertJob(71, "frank's")}, Stamp(Id(33), "frank", now));
  TApplyStamp next = Stamp(Id(34), "erin", now);
  next.Settled = {Id(30), Id(31), Id(32), Id(33), Id(34), Id(99)};
  Apply({InsertJob(72, "next")}, next);
  EXPECT_FALSE(FStore->FindApplyOutcome(Id(30)));
  EXPECT_FALSE(FStore->FindApplyOutcome(Id(31)));
  // A not-applied mark refuses a late request of its id: it stays its full time.
  EXPECT_EQ(FStore->FindApplyOutcome(Id(32))->State, TApplyState::NotApplied);
  EXPECT_TRUE(FStore->FindApplyOutcome(Id(33)));  // another user's
  EXPECT_TRUE(FStore->FindApplyOutcome(Id(34)));  // the apply's own
  FStore->ForgetApplyOutcomes("frank", {Id(34)});
  EXPECT_TRUE(FStore->FindApplyOutcome(Id(34)));
  FStore->ForgetApplyOutcomes("erin", {Id(34), Id(32)});
  EXPECT_FALSE(FStore->FindApplyOutcome(Id(34)));
  EXPECT_TRUE(FStore->FindApplyOutcome(Id(32)));

  // A rolled-back apply keeps its outcome on its own, and forgets what it was told then.
  Apply({InsertJob(73, "a")}, Stamp(Id(35), "erin", now));
  TApplyStamp rolled = Stamp(Id(36), "erin", now);
  rolled.Settled = {Id(35)};
  FStore->KeepApplyOutcome(rolled, TApplyState::Done, "{\"RolledBack\":true}");
  EXPECT_FALSE(FStore->FindApplyOutcome(Id(35)));
  EXPECT_TRUE(FStore->FindApplyOutcome(Id(36)));
}

TEST_P(ApplyOutcomeStoreTest, TheLimitCountsOnlyOutcomesNotSettled) {
  const int64_t now = 1'800'000'000;
  std::string previous;
  for (int i = 0; i < 6; ++i) {
    TApplyStamp stamp = Stamp(Id(40 + i), "gina", now);
    stamp.MaxPerUser = 2;
    if (!previous.empty()) stamp.Settled = {previous};
    EXPECT_NO_THROW(Apply({InsertJob(80 + i, "settled as it goes")}, stamp)) << i;
    previous = stamp.Id;
  }
  TApplyStamp unsettled = Stamp(Id(46), "gina", now);
  unsettled.MaxPerUser = 2;
  EXPECT_NO_THROW(Apply({InsertJob(86, "second kept")}, unsettled));
  TApplyStamp third = Stamp(Id(47), "gina", now);
  third.MaxPerUser = 2;
  EXPECT_THROW(Apply({InsertJob(87, "third kept")}, third), EDatabaseError);
  // Settling one in the same apply makes room for it.
  third.Settled = {Id(46)};
  EXPECT_NO_THROW(Apply({InsertJob(87, "third kept")}, third));
}

TEST_P(ApplyOutcomeStoreTest, AnApplyStillUnderWayIsNotForgotten) {
  if (GetParam() == ds::server::test::TStoreKind::Sqlite) GTEST_SKIP() << "applies run one at a time";
  std::unique_ptr<TStore> other = OpenAgain();
  const TApplyStamp stamp = Stamp(Id(50), "hugo");
  // Between its claim and its commit, another server is told the id is settled.
  FStore->ApplyChangeList(JobTable(), TChangeList({InsertJob(90, "under way")}), -1,
                          [&](const TApplyResult&) { other->ForgetApplyOutcomes("hugo", {stamp.Id}); }, &stamp);
  EXPECT_EQ(FStore->FindApplyOutcome(stamp.Id)->State, TApplyState::Done);
}
