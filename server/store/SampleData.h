#pragma once
// The sample rows a new store starts with, the same whatever database holds them.
#include <string>

namespace ds::server {

/// The INSERT statements of the sample jobs, countries, departments, employees and
/// customers. dayNumberOf is the dialect's expression of a date's day number, with $1
/// standing for the date text (e.g. "julianday('$1') - 2415018.5").
std::string SampleDataSql(const std::string& dayNumberOf);

}  // namespace ds::server
