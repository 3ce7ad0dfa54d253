// A client dataset whose apply lost its reply settles the change log by what the server
// says it did: accepted changes leave, refused ones are reconciled with the server's values,
// and records changed again meanwhile keep their newer change on top of what was applied.
#include <gtest/gtest.h>

#include <map>

#include "JobsFixture.h"
#include "platform/db/ApplyId.h"

namespace ds::test {
namespace {

// The fake provider, keeping each apply's outcome by id, and losing replies or requests.
class TForgetfulServer : public TFakeAppServer {
 public:
  enum class TLoss { None, Reply, Request };
  TLoss Lose = TLoss::None;
  std::map<std::string, TApplyResult> Kept;
  std::vector<std::string> Asked;

  TApplyResult ApplyDeltaWithId(const std::string& provider, const IDeltaSource& delta, int maxErrors,
                                const std::string& id) override {
    const TLoss loss = std::exchange(Lose, TLoss::None);
    if (loss == TLoss::Request) throw EApplyOutcomeUnknown("the link broke");
    TApplyResult result = AS_ApplyUpdates(provider, delta.ToDelta(), maxErrors);
    Kept[id] = result;
    if (loss == TLoss::Reply) throw EApplyOutcomeUnknown("the link broke");
    return result;
  }
  TApplyOutcome ApplyOutcome(const std::string& id, const std::vector<TColumnMeta>&, size_t) override {
    Asked.push_back(id);
    TApplyOutcome outcome;
    if (auto kept = Kept.find(id); kept != Kept.end()) {
      outcome.State = TApplyOutcome::TState::Done;
      outcome.Result = kept->second;
    }
    return outcome;
  }
};

class ApplyRecoveryTest : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    Forgetful.Tables = Server.Tables;
    Jobs.SetRemoteServer(&Forgetful);
    Jobs.OnApplySettled = [this](TClientDataSet&, const TApplySettlement& s) { Settled.push_back(s); };
    Jobs.OnReconcileError = [this](TDataSet&, EReconcileError& e, TUpdateKind, TReconcileAction&) {
      Reasons.push_back(e.what());
    };
    Jobs.Open();
  }
  void Set(int id, const char* field, const std::string& value) {
    GoToJob(id);
    Jobs.Edit();
    Jobs.FieldByName(field)->SetAsString(value);
    Jobs.Post();
  }
  void InsertJob(int id, const std::string& name) {
    Jobs.Append();
    Jobs.FieldByName("JOBID")->SetAsInteger(id);
    Jobs.FieldByName("JOBNAME")->SetAsString(name);
    Jobs.FieldByName("DESCRIPTION")->SetAsString("d");
    Jobs.Post();
  }
  std::vector<std::vector<TVariant>>& Rows() { return Forgetful.Tables["DSPJob"].Rows; }
  std::vector<TVariant>* Row(int id) {
    for (auto& r : Rows())
      if (r[0] == TVariant(id)) return &r;
    return nullptr;
  }
  void ApplyAndLoseTheReply() {
    Forgetful.Lose = TForgetfulServer::TLoss::Reply;
    EXPECT_THROW(Jobs.ApplyUpdates(-1), EApplyOutcomeUnknown);
    EXPECT_TRUE(IsApplyId(Jobs.PendingApplyId()));
  }

  TForgetfulServer Forgetful;
  std::vector<TApplySettlement> Settled;
  std::vector<std::string> Reasons;
};

TEST_F(ApplyRecoveryTest, ACommittedApplyIsSettledAsItsReplyWouldHaveBeenAndNothingIsSentTwice) {
  (*Row(2))[1] = TVariant("changed by another user");
  Set(1, "JOBNAME", "mine");
  Set(2, "JOBNAME", "mine too");
  ApplyAndLoseTheReply();
  EXPECT_EQ(Jobs.ChangeCount(), 2);

  EXPECT_EQ(Jobs.ApplyUpdates(-1), 1);  // the server's answer, learnt now
  EXPECT_EQ(Forgetful.Deltas.size(), 1u);
  ASSERT_EQ(Forgetful.Asked.size(), 1u);
  ASSERT_EQ(Reasons.size(), 1u);
  EXPECT_EQ(Reasons[0], "Record not found or changed by another user");
  EXPECT_EQ(Jobs.ChangeCount(), 1);  // the refused one, skipped
  ASSERT_EQ(Settled.size(), 1u);
  EXPECT_EQ(Settled[0].Kind, TApplySettlement::TKind::Applied);
  EXPECT_EQ(Settled[0].Refused, 1);
  EXPECT_TRUE(Jobs.PendingApplyId().empty());
  EXPECT_EQ((*Row(1))[1], TVariant("mine"));
}

TEST_F(ApplyRecoveryTest, ARecordChangedAgainKeepsItsNewerChangeOnTopOfTheAppliedOne) {
  Set(1, "JOBNAME", "sent");
  InsertJob(7, "inserted");
  ApplyAndLoseTheReply();
  Set(1, "DESCRIPTION", "changed after the send");
  Set(7, "JOBNAME", "inserted, then renamed");

  EXPECT_EQ(Jobs.ApplyUpdates(-1), 0);  // settles only
  EXPECT_TRUE(Reasons.empty());
  EXPECT_EQ(Jobs.ChangeCount(), 2);
  GoToJob(7);
  EXPECT_EQ(Jobs.UpdateStatus(), TUpdateStatus::usModified);  // on the server now: no second insert
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 0);
  EXPECT_TRUE(Reasons.empty());
  EXPECT_EQ(Jobs.ChangeCount(), 0);
  EXPECT_EQ((*Row(1))[1], TVariant("sent"));
  EXPECT_EQ((*Row(1))[2], TVariant("changed after the send"));
  int sevens = 0;
  for (const auto& r : Rows()) sevens += r[0] == TVariant(7) ? 1 : 0;
  EXPECT_EQ(sevens, 1);
  EXPECT_EQ((*Row(7))[1], TVariant("inserted, then renamed"));
}

TEST_F(ApplyRecoveryTest, ALostRequestIsSentAgainByTheNextApplyAndToldOutsideIt) {
  Set(3, "JOBNAME", "lost on the way");
  Forgetful.Lose = TForgetfulServer::TLoss::Request;
  EXPECT_THROW(Jobs.ApplyUpdates(-1), EApplyOutcomeUnknown);
  // Settled on a connect: nothing was applied, and the user is told.
  EXPECT_TRUE(Jobs.SettlePendingApply());
  ASSERT_EQ(Settled.size(), 1u);
  EXPECT_EQ(Settled[0].Kind, TApplySettlement::TKind::NotApplied);
  EXPECT_EQ(Jobs.ChangeCount(), 1);
  EXPECT_FALSE(Jobs.SettlePendingApply());

  Forgetful.Lose = TForgetfulServer::TLoss::Request;
  EXPECT_THROW(Jobs.ApplyUpdates(-1), EApplyOutcomeUnknown);
  const std::string first = Jobs.PendingApplyId();
  // Settled by the next apply: the changes go again at once, under a new id.
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 0);
  EXPECT_EQ(Settled.size(), 1u);
  EXPECT_EQ(Forgetful.Asked.back(), first);
  EXPECT_EQ(Forgetful.Kept.count(first), 0u);
  EXPECT_EQ(Jobs.ChangeCount(), 0);
  EXPECT_EQ((*Row(3))[1], TVariant("lost on the way"));
}

TEST_F(ApplyRecoveryTest, ARestoredIdIsAskedAboutWithTheLogAsItWasSent) {
  Set(2, "JOBNAME", "before the crash");
  ApplyAndLoseTheReply();
  const std::string id = Jobs.PendingApplyId();
  // As a client restarted with its change log would: the id comes back beside the log.
  Jobs.RestorePendingApplyId("");
  EXPECT_TRUE(Jobs.PendingApplyId().empty());
  EXPECT_THROW(Jobs.RestorePendingApplyId("not an id"), EInvalidOperation);
  Jobs.RestorePendingApplyId(id);
  EXPECT_TRUE(Jobs.SettlePendingApply());
  EXPECT_EQ(Forgetful.Asked.back(), id);
  ASSERT_EQ(Settled.size(), 1u);
  EXPECT_EQ(Settled[0].Kind, TApplySettlement::TKind::Applied);
  EXPECT_EQ(Jobs.ChangeCount(), 0);
  Jobs.Close();
  EXPECT_THROW(Jobs.RestorePendingApplyId(id), EDatabaseError);
}

}  // namespace
}  // namespace ds::test
