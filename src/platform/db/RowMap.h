#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ds {

/// A map from row numbers to values in one flat table (open addressing, linear probing,
/// at most half full): a log of many changes is filled and emptied without a node per row,
/// so emptying it after an apply frees one block instead of one per change.
template <typename TValue>
class TRowMap {
 public:
  /// Entries held.
  size_t Size() const { return FSize; }
  /// The row's value, or null when it has none.
  const TValue* Find(uint32_t row) const {
    if (FSize == 0) return nullptr;
    for (size_t i = Home(row);; i = Next(i)) {
      if (FSlots[i].Row == row) return &FSlots[i].Value;
      if (FSlots[i].Row == kEmpty) return nullptr;
    }
  }
  bool Contains(uint32_t row) const { return Find(row) != nullptr; }
  /// Sets the row's value, adding the row when it has none. The row must not be UINT32_MAX.
  void Set(uint32_t row, TValue value) {
    if (2 * (FSize + 1) > FSlots.size()) Grow();
    size_t i = Home(row);
    while (FSlots[i].Row != kEmpty && FSlots[i].Row != row) i = Next(i);
    if (FSlots[i].Row == kEmpty) ++FSize;
    FSlots[i] = {row, value};
  }
  /// Removes the row's entry; false when it had none.
  bool Erase(uint32_t row) {
    if (FSize == 0) return false;
    size_t hole = Home(row);
    while (FSlots[hole].Row != row) {
      if (FSlots[hole].Row == kEmpty) return false;
      hole = Next(hole);
    }
    // The entries after it that it would cut off from their home move back into the hole,
    // so a look-up still stops at the first empty slot.
    for (size_t i = Next(hole); FSlots[i].Row != kEmpty; i = Next(i)) {
      const size_t home = Home(FSlots[i].Row);
      const bool between = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
      if (between) continue;
      FSlots[hole] = FSlots[i];
      hole = i;
    }
    FSlots[hole].Row = kEmpty;
    --FSize;
    return true;
  }
  /// Removes every entry and gives the table back.
  void Clear() {
    std::vector<TSlot>().swap(FSlots);
    FSize = 0;
    FBits = 0;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct TSlot {
    uint32_t Row = kEmpty;
    TValue Value{};
  };

  // Rows in a run keep to neighbouring slots (a log written in row order reads its table
  // in order); the part of the row above the table's size moves it by a Fibonacci step, so
  // rows a power of two apart still spread over the table.
  size_t Home(uint32_t row) const {
    const uint32_t above = static_cast<uint32_t>(uint64_t{row} >> FBits);
    return (row + above * 0x9E3779B1u) & (FSlots.size() - 1);
  }
  size_t Next(size_t i) const { return (i + 1) & (FSlots.size() - 1); }
  void Grow() {
    std::vector<TSlot> old;
    old.swap(FSlots);
    const size_t size = old.empty() ? 16 : 2 * old.size();
    FSlots.assign(size, TSlot{});
    FBits = 0;
    for (size_t s = size; s > 1; s >>= 1) ++FBits;
    FSize = 0;
    for (const TSlot& slot : old)
      if (slot.Row != kEmpty) Set(slot.Row, slot.Value);
  }

  std::vector<TSlot> FSlots;
  size_t FSize = 0;
  unsigned FBits = 0;
};

}  // namespace ds
