#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ds {

/// A customer's marital status, held in one byte.
enum TMaritalStatus : uint8_t { msMarried, msEngaged, msEligible };

/// The value names by ordinal: "msMarried", "msEngaged", "msEligible".
const std::vector<std::string>& MaritalStatusNames();

}  // namespace ds
