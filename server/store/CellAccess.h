#pragma once
// What the checks of a change need of a cell, whether it is unpacked (an optional stored
// value) or read where it lies in a change list (a view): one set of checks serves both.
#include <cstdint>
#include <optional>
#include <string_view>

#include "server/store/ChangeList.h"
#include "server/store/StoreValue.h"

namespace ds::server {

/// What a given cell holds.
enum class TCellHolds { Null, Int, Double, Text };

inline bool CellGiven(const std::optional<TStoreValue>& cell) { return cell.has_value(); }
inline bool CellGiven(const TCellView& cell) { return cell.Given(); }

/// What a given cell holds.
inline TCellHolds CellHolds(const std::optional<TStoreValue>& cell) { return static_cast<TCellHolds>(cell->index()); }
inline TCellHolds CellHolds(const TCellView& cell) {
  return static_cast<TCellHolds>(static_cast<int>(cell.Tag) - static_cast<int>(TCellView::TTag::Null));
}

/// The whole number of a given cell that holds one.
inline int64_t CellInt(const std::optional<TStoreValue>& cell) { return std::get<int64_t>(*cell); }
inline int64_t CellInt(const TCellView& cell) { return cell.Int; }

/// The text of a given cell that holds text.
inline std::string_view CellText(const std::optional<TStoreValue>& cell) { return std::get<std::string>(*cell); }
inline std::string_view CellText(const TCellView& cell) { return cell.Text; }

}  // namespace ds::server
