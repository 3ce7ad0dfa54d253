#pragma once
// The changes of a delta, packed: a few bytes per value instead of a full cell each, since a
// large delta holds hundreds of thousands of them. Changes are unpacked one at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/RowChange.h"

namespace ds::server {

class TChangeList {
 public:
  TChangeList() = default;
  /// The given changes, packed.
  explicit TChangeList(const std::vector<TRowChange>& changes);

  /// Appends a change.
  void Add(const TRowChange& change);
  /// Appends every change of other.
  void Append(const TChangeList& other);
  /// Puts a changed copy of change i in its place.
  void Replace(size_t index, const TRowChange& change);
  /// Makes room for about that many bytes of packed changes.
  void Reserve(size_t bytes) { FBytes.reserve(bytes); }

  size_t Size() const { return FOffsets.size(); }
  bool Empty() const { return FOffsets.empty(); }
  /// Change index, unpacked; the reference stays valid until the next call of At on this
  /// list (so one list serves one thread at a time).
  const TRowChange& At(size_t index) const;
  /// The kind of change index, without unpacking it.
  TUpdateKind KindAt(size_t index) const { return static_cast<TUpdateKind>(FBytes[FOffsets[index]]); }

 private:
  void Pack(const TRowChange& change);

  std::string FBytes;
  std::vector<size_t> FOffsets;
  mutable TRowChange FCurrent;
  mutable size_t FCurrentIndex = SIZE_MAX;
};

}  // namespace ds::server
