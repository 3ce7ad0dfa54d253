#include "platform/db/SettledApplies.h"

#include <algorithm>

namespace ds {

void TSettledApplies::Add(std::string id) {
  FIds.push_back(std::move(id));
  while (FIds.size() > kMaxKept) FIds.pop_front();
}

std::vector<std::string> TSettledApplies::Batch() const {
  const size_t count = std::min(FIds.size(), kBatch);
  return std::vector<std::string>(FIds.begin(), FIds.begin() + static_cast<std::ptrdiff_t>(count));
}

TJSONValuePtr TSettledApplies::ToJSON(const std::vector<std::string>& ids) {
  auto array = std::make_unique<TJSONArray>();
  for (const std::string& id : ids) array->Add(std::make_unique<TJSONString>(id));
  return array;
}

void TSettledApplies::Told(size_t count) {
  FIds.erase(FIds.begin(), FIds.begin() + static_cast<std::ptrdiff_t>(std::min(count, FIds.size())));
}

}  // namespace ds
