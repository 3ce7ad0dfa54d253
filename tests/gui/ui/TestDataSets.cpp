/*
 * Builds the datasets the widget tests run on: jobs tables, and a table whose values are worked
 * out from the record number. MakeFetchedJobs starts from the empty table MakeJobs gives it and
 * adds its rows as one packet, so both kinds have the same fields and labels. The computed table
 * creates its fields on opening and refuses edits by throwing.
 */
#include "TestDataSets.h"

#include <string>

#include "platform/db/Fields.h"
#include "platform/db/MemoryDataPacket.h"

namespace ds::test {

std::unique_ptr<TClientDataSet> MakeJobs(int rows) {
  auto jobs = std::make_unique<TClientDataSet>();
  jobs->SetName("CDSJobs");
  jobs->FieldDefs().Add("JOBID", ftInteger, 0, true);
  jobs->FieldDefs().Add("JOBNAME", ftString, 150, true);
  jobs->FieldDefs().Add("DESCRIPTION", ftString, 300, true);
  jobs->FieldDefs().Add("JOBCMD", ftString, 600, false);
  jobs->CreateDataSet();
  jobs->FieldByName("JOBID")->SetDisplayLabel("ID");
  jobs->FieldByName("JOBNAME")->SetDisplayLabel("Name");
  jobs->FieldByName("DESCRIPTION")->SetDisplayLabel("Description");
  jobs->FieldByName("JOBCMD")->SetDisplayLabel("CMD");
  // These rows go through Append and Post, as a user's would. JOBCMD is not required and is left
  // unset.
  for (int id = 1; id <= rows; ++id) {
    jobs->Append();
    jobs->FieldByName("JOBID")->SetAsInteger(id);
    jobs->FieldByName("JOBNAME")->SetAsString("Job " + std::to_string(id));
    jobs->FieldByName("DESCRIPTION")->SetAsString("Does " + std::to_string(id));
    jobs->Post();
  }
  // Posting leaves the cursor on the last row, so it is moved back to job 1.
  if (rows > 0) jobs->First();
  return jobs;
}

std::unique_ptr<TClientDataSet> MakeFetchedJobs(int rows) {
  auto jobs = MakeJobs(0);
  std::vector<std::vector<TVariant>> values;
  for (int id = 1; id <= rows; ++id)
    values.push_back({id, "Job " + std::to_string(id), "Does " + std::to_string(id), TVariant::Null()});
  TMemoryDataPacket packet({{"JOBID", ftInteger, 0, true},
                            {"JOBNAME", ftString, 150, true},
                            {"DESCRIPTION", ftString, 300, true},
                            {"JOBCMD", ftString, 600, false}},
                           std::move(values));
  jobs->AppendPacket(packet);
  return jobs;
}

void TComputedDataSet::InternalOpen() {
  // Fields survive a close, so opening again must not add them twice.
  if (Fields().Count() > 0) return;
  auto id = CreateFieldOfType(ftInteger, 0);
  id->SetFieldName("ID");
  Fields().Add(std::move(id));
  auto name = CreateFieldOfType(ftString, 20);
  name->SetFieldName("NAME");
  Fields().Add(std::move(name));
}

void TComputedDataSet::InternalClose() {}

TVariant TComputedDataSet::InternalGetValue(int recIndex, int fieldIndex) const {
  ++FReads;
  // recIndex counts from 0 and the values from 1: index 0 gives ID 1 and "Row 1".
  if (fieldIndex == 0) return TVariant(static_cast<int32_t>(recIndex + 1));
  return TVariant("Row " + std::to_string(recIndex + 1));
}

int TComputedDataSet::InternalPost(bool, int, const std::vector<TVariant>&, const std::vector<bool>&) {
  throw EDatabaseError("read-only");
}

void TComputedDataSet::InternalDelete(int) { throw EDatabaseError("read-only"); }

}  // namespace ds::test
