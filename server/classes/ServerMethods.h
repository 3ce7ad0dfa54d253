#pragma once
// The server class TDSServerMethods: the server's clock, jobs, and customers as JSON.
#include <functional>
#include <memory>

#include "platform/json/JSON.h"
#include "platform/sys/FormatSettings.h"
#include "server/classes/JobRunner.h"
#include "server/core/MethodRegistry.h"
#include "server/core/ServerLog.h"

namespace ds::server {

/// The six methods of TDSServerMethods.
class TDSServerMethods {
 public:
  TDSServerMethods(std::shared_ptr<ISampleRecords> store, std::function<TDateTime()> now, TServerLog* log = nullptr);

  /// The server's clock.
  TDateTime GetServerDateTime() const { return FNow(); }
  /// Runs the job; EJobError for an unknown job or command.
  void ExecuteJob(int32_t jobId, const TAuditEntry* audit = nullptr);
  /// The first customer in its transfer form, or JSON null when there is none.
  TJSONValuePtr MVPCustomer();
  /// The first customer in its transfer form, or no value (null) when there is none.
  TJSONValuePtr Customer();
  /// Every customer in its transfer form; an empty array when there is none.
  TJSONValuePtr ListofCustomer();
  /// Strings, numbers (2.50 among them), true, false, an object, null and an array.
  static TJSONValuePtr ListofDifferentTypes();

  /// Registers the six methods of "TDSServerMethods".
  static void Register(TMethodRegistry& registry, std::shared_ptr<TDSServerMethods> methods);

 private:
  std::shared_ptr<ISampleRecords> FStore;
  std::function<TDateTime()> FNow;
  TJobRunner FJobs;
  TServerLog* FLog;
};

/// A stored customer in the transfer form of TCustomer.
TJSONValuePtr CustomerToJSON(const TCustomerRecord& customer);

}  // namespace ds::server
