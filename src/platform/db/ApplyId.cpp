#include "platform/db/ApplyId.h"

#include <random>

namespace ds {

std::string NewApplyId() {
  // The system's entropy source (getrandom), not a seeded generator: ids of all clients
  // must not collide.
  static thread_local std::random_device source;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (int word = 0; word < 4; ++word) {
    uint32_t bits = source();
    for (int i = 0; i < 8; ++i, bits >>= 4) id.push_back(kDigits[bits & 15]);
  }
  return id;
}

bool IsApplyId(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace ds
