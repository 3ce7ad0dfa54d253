#pragma once
// Datasets for the widget tests: an in-memory jobs table, and a table of computed rows that
// counts how often values are read.
#include <memory>

#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSet.h"

namespace ds::test {

/// An open in-memory "CDSJobs" with JOBID (label "ID"), JOBNAME ("Name"), DESCRIPTION
/// ("Description"), JOBCMD ("CMD") and rows JOBID = 1..rows, JOBNAME = "Job <id>".
std::unique_ptr<TClientDataSet> MakeJobs(int rows);

/// The same table, its rows arrived as from a provider: unmodified in the change log.
std::unique_ptr<TClientDataSet> MakeFetchedJobs(int rows);

/// A read-only dataset of `rows` computed records and two fields, ID (= record number) and
/// NAME ("Row <n>"); it stores nothing and counts every value read.
class TComputedDataSet : public TDataSet {
 public:
  explicit TComputedDataSet(int rows) : FRows(rows) {}
  /// Values read since the last reset.
  long long Reads() const { return FReads; }
  /// Sets the read count back to zero.
  void ResetReads() { FReads = 0; }

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  int InternalRecordCount() const override { return FRows; }
  TVariant InternalGetValue(int recIndex, int fieldIndex) const override;
  int InternalPost(bool, int, const std::vector<TVariant>&, const std::vector<bool>&) override;
  void InternalDelete(int) override;

 private:
  int FRows;
  mutable long long FReads = 0;
};

}  // namespace ds::test
