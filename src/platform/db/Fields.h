#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "platform/db/Field.h"

namespace ds {

/// The ordered fields of a dataset; owns them.
class TFields {
 public:
  explicit TFields(TDataSet& dataSet) : FDataSet(dataSet) {}
  /// Number of fields.
  int Count() const { return static_cast<int>(FList.size()); }
  /// Field at index from 0; EDatabaseError "List index out of bounds (%s)" otherwise.
  TField* Field(int index) const;
  TField* operator[](int index) const { return Field(index); }
  /// Field with that name (case-insensitive), or null.
  TField* FindField(std::string_view name) const;
  /// Appends a field and returns it (borrowed: the list owns it).
  TField* Add(std::unique_ptr<TField> field);
  /// Appends a field of a concrete kind and returns it typed.
  template <typename T>
  T* Add(std::unique_ptr<T> field) {
    T* raw = field.get();
    Add(std::unique_ptr<TField>(std::move(field)));
    return raw;
  }
  /// Removes and destroys every field.
  void Clear();
  /// Iterates the fields as TField pointers, in order.
  auto begin() const { return FPtrs.begin(); }
  auto end() const { return FPtrs.end(); }

 private:
  TDataSet& FDataSet;
  std::vector<std::unique_ptr<TField>> FList;
  std::vector<TField*> FPtrs;
};

/// Creates a field object of the kind that stores the given type; EDatabaseError for a type
/// this engine does not store.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size);

}  // namespace ds
