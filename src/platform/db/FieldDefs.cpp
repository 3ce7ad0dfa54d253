/*
 * Appends column definitions in order and finds them by a linear search; duplicate names are
 * accepted, and the search then returns the first one's index.
 */
#include "platform/db/FieldDefs.h"

#include "platform/db/NameCompare.h"

namespace ds {

void TFieldDefs::Add(std::string name, TFieldType dataType, int size, bool required) {
  TFieldDef def;
  def.Name = std::move(name);
  def.DataType = dataType;
  def.Size = size;
  def.Required = required;
  FItems.push_back(std::move(def));
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (SameName(FItems[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace ds
