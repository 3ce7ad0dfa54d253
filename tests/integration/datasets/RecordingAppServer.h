/*
 * Records what a dataset asks of its provider without changing the answers. A test gives the
 * dataset this object in place of the real connection, lets it work, then calls Take to compare
 * the noted requests and empty the list. Applies are forwarded but not noted.
 */
#pragma once
// Passes a dataset's provider requests on to the real provider connection and notes each.
#include <string>
#include <vector>

#include "platform/db/AppServer.h"

namespace ds::test {

class TRecordingAppServer : public IAppServer {
 public:
  explicit TRecordingAppServer(IAppServer& inner) : FInner(inner) {}
  /// Each AS_GetRecords as "count/options/NAME:type=value;..." since the last Take.
  std::vector<std::string> Take() { return std::exchange(FCalls, {}); }

  std::unique_ptr<TDataPacket> AS_GetRecords(const std::string& provider, int count, int options,
                                             const TParams& params, int skip) override {
    std::string p;
    for (const auto& prm : params) p += prm->Name() + ":" + FieldTypeIdent(prm->DataType()) + "=" + prm->AsString() + ";";
    // Noted before forwarding, so a request that the provider refuses with an exception is listed
    // too.
    FCalls.push_back(std::to_string(count) + "/" + std::to_string(options) + "/" + p);
    return FInner.AS_GetRecords(provider, count, options, params, skip);
  }
  TApplyResult AS_ApplyUpdates(const std::string& provider, const TDelta& delta, int maxErrors) override {
    return FInner.AS_ApplyUpdates(provider, delta, maxErrors);
  }
  TApplyResult ApplyDelta(const std::string& provider, const IDeltaSource& delta, int maxErrors) override {
    return FInner.ApplyDelta(provider, delta, maxErrors);
  }

 private:
  // Held by reference and not owned, so the wrapped connection must outlive the recorder.
  IAppServer& FInner;
  std::vector<std::string> FCalls;
};

}  // namespace ds::test
