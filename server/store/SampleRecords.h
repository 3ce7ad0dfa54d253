#pragma once
// The store's role for the sample application's own records: departments and their shared
// ordering, jobs and the log of their runs, customers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/store/StoreRecords.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// The sample application's records. Every member is safe to call from several sessions at once.
class ISampleRecords {
 public:
  virtual ~ISampleRecords() = default;

  /// Every department in the given order.
  virtual std::vector<TStoreRow> ListDepartments(TDepartmentOrder order) = 0;
  /// The ordering of the department list that every session of every server shares.
  virtual TDepartmentOrder DepartmentOrder() = 0;
  /// Sets the shared ordering of the department list (recording audit, when given, with it).
  virtual void SetDepartmentOrder(TDepartmentOrder order, const TAuditEntry* audit = nullptr) = 0;
  /// Inserts departments all or none, each under a new DEPT_NO; returns the numbers. audit,
  /// when given, is recorded in the same transaction with the new numbers added to its detail.
  virtual std::vector<std::string> InsertDepartments(const std::vector<TDepartmentValues>& rows,
                                                     const TAuditEntry* audit = nullptr) = 0;

  /// The job with that id, if there is one.
  virtual std::optional<TJobRecord> FindJob(int32_t jobId) = 0;
  /// Logs a run of a job (recording audit, when given, in the same transaction).
  virtual void LogJobRun(const TJobRunRecord& run, const TAuditEntry* audit = nullptr) = 0;
  /// Every logged run, oldest first.
  virtual std::vector<TJobRunRecord> ListJobRuns() = 0;
  /// Number of rows of a catalogue table (what a count job reports).
  virtual int64_t CountRows(const TTableDef& table) = 0;
  /// Refreshes the database's query statistics (what an analyze job does).
  virtual void Analyze() = 0;

  /// Every customer in id order.
  virtual std::vector<TCustomerRecord> ListCustomers() = 0;
};

}  // namespace ds::server
