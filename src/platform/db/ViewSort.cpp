#include "platform/db/ViewSort.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/db/FieldType.h"
#include "platform/db/RecordStore.h"

namespace ds {

namespace {

// Sorts by a key read once per row; the key's own order is the cells' order.
template <typename TKey, typename TRead>
void SortByKey(std::vector<uint32_t>& view, const TRecordStore& store, int column, bool descending, TRead read) {
  // Nulls are set apart first: they only ever go to one end.
  std::vector<uint32_t> nulls;
  std::vector<std::pair<TKey, uint32_t>> keyed;
  keyed.reserve(view.size());
  for (const uint32_t row : view) {
    if (store.IsNull(row, column)) {
      nulls.push_back(row);
    } else {
      keyed.emplace_back(read(row), row);
    }
  }
  if (descending) {
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
  } else {
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  auto out = view.begin();
  if (!descending) out = std::copy(nulls.begin(), nulls.end(), out);
  for (const auto& k : keyed) *out++ = k.second;
  if (descending) std::copy(nulls.begin(), nulls.end(), out);
}

}  // namespace

void SortView(std::vector<uint32_t>& view, const TRecordStore& store, int column, bool descending) {
  switch (store.ColumnType(column)) {
    case ftString:
    case ftWideString:
      SortByKey<std::string_view>(view, store, column, descending,
                                  [&](uint32_t row) { return store.TextAt(row, column); });
      return;
    case ftSmallint:
    case ftInteger:
      SortByKey<int32_t>(view, store, column, descending, [&](uint32_t row) { return store.Int32At(row, column); });
      return;
    case ftLargeint:
      SortByKey<int64_t>(view, store, column, descending, [&](uint32_t row) { return store.Int64At(row, column); });
      return;
    case ftBoolean:
      SortByKey<bool>(view, store, column, descending, [&](uint32_t row) { return store.BoolAt(row, column); });
      return;
    default:  // floats, dates and times
      SortByKey<double>(view, store, column, descending, [&](uint32_t row) { return store.DoubleAt(row, column); });
      return;
  }
}

}  // namespace ds
