#pragma once
// A logged-in protocol session that calls server methods by text, answers callbacks and
// reads readers to their end, for tests that go through the real dsserver.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WireSession.h"

namespace ds::test {

/// Answers one callback request: the argument in, the answer out; raising sends an error.
using TCallbackAnswer = std::function<TJSONValuePtr(const TJSONValue&)>;

class TRawClient {
 public:
  TRawClient(uint16_t port, const std::string& user, const std::string& password)
      : FTransport(ConnectAndLogin(port, user, password)) {}

  /// Prepares (once per text) and runs a method; returns its values by ordinal. A server
  /// error is raised as EDSServerError.
  std::vector<wire::TOrdinalValue> Call(const std::string& text, std::vector<wire::TOrdinalValue> args = {},
                                        const TCallbackAnswer& onCallback = nullptr);
  /// Every row of a reader result, fetching the chunks after the first.
  std::vector<wire::TWireRow> ReadAll(const wire::TWireValue& reader);
  /// The value at the last ordinal of a result (the return value).
  static const wire::TWireValue& Result(const std::vector<wire::TOrdinalValue>& values) { return values.back().Value; }

 private:
  std::unique_ptr<wire::TClientTransport> FTransport;
  std::map<std::string, int64_t> FCommands;
};

}  // namespace ds::test
