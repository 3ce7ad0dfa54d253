// The reconcile form answering a real client dataset's apply: the refused change comes up
// with the server's current value, and a correction typed into the form is what the next
// apply sends.
#include <gtest/gtest.h>

#include <QTableWidget>
#include <QTest>
#include <QPushButton>

#include "DialogCallPrinter.h"
#include "platform/db/AppServer.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/MemoryDataPacket.h"
#include "platform/ui/Application.h"
#include "platform/ui/ReconcileErrorDialog.h"
#include "platform/ui/ReconcileErrorForm.h"
#include "platform/ui/RecordingDialogService.h"

namespace ds {
namespace {

// A jobs provider that refuses the first apply, reporting another user's name for job 1,
// and accepts every later one.
class TRefusingServer : public IAppServer {
 public:
  // Each apply as it arrived, in order. The size also serves as the count of applies, which
  // decides whether one is refused.
  std::vector<TDelta> Deltas;

  std::unique_ptr<TDataPacket> AS_GetRecords(const std::string&, int count, int options,
                                             const TParams&, int) override {
    std::vector<std::vector<TVariant>> rows;
    // A request for no records, or one with grReset, gets the columns without rows.
    if (count != 0 && !(options & grReset)) rows = {{1, "Job 1"}, {2, "Job 2"}};
    return std::make_unique<TMemoryDataPacket>(Columns(), std::move(rows));
  }

  TApplyResult AS_ApplyUpdates(const std::string&, const TDelta& delta, int) override {
    Deltas.push_back(delta);
    TApplyResult result;
    // The delta was stored above, so the first apply sees a size of 1 and goes on to the refusal;
    // from the second on, the empty result means success.
    if (Deltas.size() > 1) return result;
    TUpdateError error;
    // Points at the first change of the delta, the only one this test sends. Current below follows
    // the order of Columns: JOBID, then JOBNAME.
    error.Index = 0;
    error.Message = "Record not found or changed by another user";
    error.HasCurrent = true;
    error.Current = {1, "Theirs"};
    result.Errors.push_back(error);
    result.ErrorCount = 1;
    return result;
  }

 private:
  static std::vector<TColumnMeta> Columns() {
    return {{"JOBID", ftInteger, 0, true, pfInUpdate | pfInWhere | pfInKey},
            {"JOBNAME", ftString, 150, true, kDefaultProviderFlags}};
  }
};

TEST(ReconcileRoundTrip, CorrectionTypedIntoTheFormIsSentByTheNextApply) {
  int argc = 0;
  TApplication app(argc, nullptr);
  TRecordingDialogService dialogs;
  TScopedDialogService scope(dialogs);
  TRefusingServer server;
  TClientDataSet jobs;
  jobs.SetName("CDSJobs");
  jobs.SetProviderName("DSPJob");
  jobs.SetRemoteServer(&server);
  TReconcileErrorDialog dialog;
  // The form's answer goes back to the dataset through the action reference.
  jobs.OnReconcileError = [&dialog](TDataSet& dataSet, EReconcileError& e, TUpdateKind kind,
                                    TReconcileAction& action) { action = dialog.Execute(dataSet, e, kind); };
  jobs.Open();
  jobs.Edit();
  jobs.FieldByName("JOBNAME")->SetAsString("Mine");
  jobs.Post();

  QString shownConflict;
  // Queued before ApplyUpdates, because the form comes up and is answered inside that call.
  dialogs.QueueReconcileForm([&shownConflict](TReconcileErrorForm& form) {
    shownConflict = form.Grid()->item(1, 2)->text();  // JOBNAME, conflicting value
    form.ChooseAction(TReconcileAction::raCorrect);
    form.Grid()->item(1, 1)->setText("Merged by hand");
    QTest::mouseClick(form.OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(jobs.ApplyUpdates(-1), 1);
  EXPECT_EQ(shownConflict, "Theirs");
  EXPECT_EQ(dialogs.Calls(),
            (std::vector<TDialogCall>{{TDialogKind::Reconcile, "Update Error - CDSJobs",
                                       "Record not found or changed by another user"}}));
  // The corrected change is not sent by the apply that was refused; it stays pending as one change
  // until the next.
  ASSERT_EQ(jobs.ChangeCount(), 1);

  EXPECT_EQ(jobs.ApplyUpdates(-1), 0);
  ASSERT_EQ(server.Deltas.size(), 2u);
  ASSERT_EQ(server.Deltas[1].Changes.size(), 1u);
  // The name in the pending change went from "Job 1" to "Mine" before the refusal, and from
  // "Theirs" to "Merged by hand" after it.
  EXPECT_EQ(server.Deltas[1].Changes[0].New[1], TVariant("Merged by hand"));
  EXPECT_EQ(server.Deltas[1].Changes[0].Old[1], TVariant("Theirs"));  // rests on the server's row now
  EXPECT_EQ(jobs.ChangeCount(), 0);
}

}  // namespace
}  // namespace ds
