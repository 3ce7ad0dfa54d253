#pragma once
// Rows read straight from JSON text into a row block (simdjson on-demand), shared by the
// decoders of fetch replies and of results that carry a reader's first chunk.
#include <simdjson.h>

#include <string>
#include <vector>

#include "platform/wire/RowBlock.h"
#include "platform/wire/WireValue.h"

namespace ds::wire::rowsjson {

namespace od = simdjson::ondemand;

/// Thrown when the message is valid so far but not of the shape the fast path reads; the
/// general decoder then reads it.
struct TNotFastShape {};

[[noreturn]] void Bad(const std::string& what);
void Check(simdjson::error_code error);

template <class T>
T Get(simdjson::simdjson_result<T>&& result) {
  T value{};
  Check(std::move(result).get(value));
  return value;
}

/// Every row of rows into block, cells of the columns' types, checked as the general decoder
/// checks them (cell types, row length, the message's cell budget, which it uses up).
void ReadRowsOnDemand(od::array rows, const std::vector<TColumnDesc>& columns, TRowBlock& block, size_t& budget);

}  // namespace ds::wire::rowsjson
