#pragma once
// The ids of applies whose answer this client has, kept until the server has been told:
// the server then forgets their outcomes, which it otherwise keeps for a day in case the
// answer was lost.
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "platform/json/JSON.h"

namespace ds {

class TSettledApplies {
 public:
  /// Ids the server takes in one call.
  static constexpr size_t kBatch = 64;
  /// Ids kept at most; beyond, the oldest are dropped (the server forgets them in a day).
  static constexpr size_t kMaxKept = 1024;

  /// Notes that the answer (or settled outcome) of id is here.
  void Add(std::string id);
  /// The oldest ids, at most kBatch, to tell the server.
  std::vector<std::string> Batch() const;
  /// The same as a JSON array of strings.
  static TJSONValuePtr ToJSON(const std::vector<std::string>& ids);
  /// The server has been told the oldest count ids (a Batch).
  void Told(size_t count);
  bool Empty() const { return FIds.empty(); }
  size_t Size() const { return FIds.size(); }

 private:
  std::deque<std::string> FIds;
};

}  // namespace ds
