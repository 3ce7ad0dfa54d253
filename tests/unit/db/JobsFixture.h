/*
 * Puts a three-row jobs table on a fake application server and wires a client dataset to it, as
 * the base for tests on that dataset. SetUp registers the table under the provider name the
 * dataset asks for and then adds the persistent fields, but leaves the dataset closed, so a test
 * opens it when the server's rows are as it wants them. Tests can then write to the server's rows
 * directly to play another user while the dataset keeps the values it fetched.
 */
#pragma once
// The jobs provider and a jobs dataset with the four persistent fields of the container.
#include <gtest/gtest.h>

#include "FakeAppServer.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/IntegerField.h"
#include "platform/db/StringField.h"

namespace ds::test {

inline TFakeTable JobsTable() {
  TFakeTable t;
  t.Columns = {{"JOBID", ftInteger, 0, true, pfInUpdate | pfInWhere | pfInKey},
               {"JOBNAME", ftString, 150, true, kDefaultProviderFlags},
               {"DESCRIPTION", ftString, 300, true, kDefaultProviderFlags},
               {"JOBCMD", ftString, 600, false, kDefaultProviderFlags}};
  // Job 2 has a null JOBCMD, which is possible because that column alone is not required.
  t.Rows = {{1, "Backup", "Nightly backup", "backup.sh"},
            {2, "Mail", "Send reports", TVariant::Null()},
            {3, "Clean", "Remove temp files", "clean.sh"}};
  return t;
}

inline void AddJobsFields(TClientDataSet& ds) {
  auto add = [&ds](std::unique_ptr<TField> f, const char* name, const char* label, bool required, TProviderFlags flags) {
    f->SetFieldName(name);
    f->SetDisplayLabel(label);
    f->SetRequired(required);
    f->SetProviderFlags(flags);
    ds.Fields().Add(std::move(f));
  };
  add(std::make_unique<TIntegerField>(), "JOBID", "ID", true, pfInUpdate | pfInWhere | pfInKey);
  add(std::make_unique<TStringField>(150), "JOBNAME", "Name", true, kDefaultProviderFlags);
  add(std::make_unique<TStringField>(300), "DESCRIPTION", "Description", true, kDefaultProviderFlags);
  add(std::make_unique<TStringField>(600), "JOBCMD", "CMD", false, kDefaultProviderFlags);
}

class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.Tables["DSPJob"] = JobsTable();
    Jobs.SetName("CDSJobs");
    Jobs.SetProviderName("DSPJob");
    Jobs.SetRemoteServer(&Server);
    AddJobsFields(Jobs);
  }
  // Row values of the server's job with that id.
  std::vector<TVariant>& ServerJob(int id) {
    // Index 0 is JOBID. The reference returned points into the server's own table, so writing
    // through it changes what the next apply is compared with.
    for (auto& r : Server.Tables["DSPJob"].Rows) {
      if (r[0] == TVariant(id)) return r;
    }
    throw std::runtime_error("no such job");
  }
  // Scans from the first row and leaves the cursor on the match. FAIL() returns from this helper
  // only, so after a miss the calling test goes on with the cursor past the last row.
  void GoToJob(int id) {
    for (Jobs.First(); !Jobs.Eof(); Jobs.Next()) {
      if (Jobs.FieldByName("JOBID")->AsInteger() == id) return;
    }
    FAIL() << "job " << id << " not found";
  }
  TFakeAppServer Server;
  TClientDataSet Jobs;
};

}  // namespace ds::test
