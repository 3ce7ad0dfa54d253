#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldType.h"

namespace ds {

/// The definition of one column of a dataset's structure.
struct TFieldDef {
  std::string Name;                                   ///< column name
  TFieldType DataType = ftUnknown;                    ///< data type
  int Size = 0;                                       ///< characters of strings
  bool Required = false;                              ///< not null
  TProviderFlags ProviderFlags = kDefaultProviderFlags;  ///< flags from the provider
};

/// The column definitions of a dataset, in order.
class TFieldDefs {
 public:
  /// Number of definitions.
  int Count() const { return static_cast<int>(FItems.size()); }
  /// Definition at index from 0.
  const TFieldDef& operator[](int index) const { return FItems.at(static_cast<size_t>(index)); }
  TFieldDef& operator[](int index) { return FItems.at(static_cast<size_t>(index)); }
  /// Appends a definition.
  void Add(std::string name, TFieldType dataType, int size = 0, bool required = false);
  void Add(TFieldDef def) { FItems.push_back(std::move(def)); }
  /// Index of the definition with that name (case-insensitive), or -1.
  int IndexOf(std::string_view name) const;
  /// Removes every definition.
  void Clear() { FItems.clear(); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::vector<TFieldDef> FItems;
};

}  // namespace ds
