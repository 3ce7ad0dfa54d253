#pragma once
// Orders a client dataset's view (row numbers of its store) by one column, reading the
// store's typed cells directly: no value object per comparison, so a million rows sort in
// a fraction of a second.
#include <cstdint>
#include <vector>

namespace ds {

class TRecordStore;

/// Stable: rows with equal values keep their order in view. Nulls come first ascending and
/// last descending; text compares by its bytes, numbers, dates and booleans by value.
void SortView(std::vector<uint32_t>& view, const TRecordStore& store, int column, bool descending);

}  // namespace ds
