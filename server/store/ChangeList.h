#pragma once
// The changes of a delta, packed: a few bytes per value instead of a full cell each, since a
// large delta holds hundreds of thousands of them. Changes are unpacked one at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/RowChange.h"

namespace ds::server {

/// A cell of a packed change where it lies in the list: its text is not copied.
struct TCellView {
  enum class TTag : uint8_t { Absent, Null, Int, Double, Text };
  TTag Tag = TTag::Absent;
  int64_t Int = 0;
  double Double = 0;
  std::string_view Text;
  bool Given() const { return Tag != TTag::Absent; }
};

/// A change of the list as it lies there (TChangeList::ViewAt).
struct TChangeView {
  TUpdateKind Kind = TUpdateKind::Modify;
  std::vector<TCellView> OldValues, NewValues;
};

/// One side of a change (original or new values) as a reader fills it, field by field:
/// Values[i] counts only where Given[i]. The values keep their room from change to change.
struct TCellScratch {
  std::vector<TStoreValue> Values;
  std::vector<char> Given;
  /// No field given, for a table of count fields.
  void Clear(size_t count) {
    if (Values.size() != count) Values.resize(count);
    Given.assign(count, 0);
  }
};

class TChangeList {
 public:
  TChangeList() = default;
  /// The given changes, packed.
  explicit TChangeList(const std::vector<TRowChange>& changes);

  /// Appends a change.
  void Add(const TRowChange& change);
  /// Appends a change given as its two sides.
  void Add(TUpdateKind kind, const TCellScratch& oldValues, const TCellScratch& newValues);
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
  /// Change index as it lies in the list, nothing copied; valid until the next call of
  /// ViewAt on this list and as long as the list is not changed.
  const TChangeView& ViewAt(size_t index) const;
  /// The kind of change index, without unpacking it.
  TUpdateKind KindAt(size_t index) const { return static_cast<TUpdateKind>(FBytes[FOffsets[index]]); }

 private:
  void Pack(const TRowChange& change);

  std::string FBytes;
  std::vector<size_t> FOffsets;
  mutable TRowChange FCurrent;
  mutable TChangeView FView;
  mutable size_t FCurrentIndex = SIZE_MAX;
};

}  // namespace ds::server
