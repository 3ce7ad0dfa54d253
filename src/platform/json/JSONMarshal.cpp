/*
 * Writes an object of a registered class as a tree of JSON values. Marshal finds the class by the
 * object's runtime type, gathers it and its ancestors from the registry, and lets FieldValue read
 * each registered field into a JSON value. The tree belongs to the caller, and the object is only
 * read.
 */
#include "JSONMarshal.h"

#include <typeinfo>
#include <vector>

#include "platform/sys/Exceptions.h"

namespace ds {

namespace {

TJSONValuePtr FieldValue(const TObject& object, const TJSONFieldInfo& field,
                         const TJSONClassInfo& info) {
  switch (field.Kind) {
    case TJSONFieldKind::String:
      return std::make_unique<TJSONString>(field.GetString(object));
    case TJSONFieldKind::Int32:
      return std::make_unique<TJSONNumber>(field.GetOrdinal(object));
    case TJSONFieldKind::Enumeration: {
      int32_t ordinal = field.GetOrdinal(object);
      // Testing for a negative ordinal first keeps the cast to size_t meaningful. With three
      // names, ordinals 0 to 2 are written by name and 3 throws.
      if (ordinal < 0 || static_cast<size_t>(ordinal) >= field.EnumNames.size())
        throw EConversionError("Internal: Field " + field.Name + " of type " + info.ClassName() +
                               " holds no value of its enumeration");
      return std::make_unique<TJSONString>(field.EnumNames[static_cast<size_t>(ordinal)]);
    }
  }
  return nullptr;
}

}  // namespace

TJSONMarshal::TJSONMarshal() : FRegistry(TJSONClassRegistry::Instance()) {}

TJSONMarshal::TJSONMarshal(const TJSONClassRegistry& registry) : FRegistry(registry) {}

TJSONValuePtr TJSONMarshal::Marshal(const TObject* object) const {
  if (!object) return std::make_unique<TJSONNull>();
  const TJSONClassInfo* info = FRegistry.FindByType(typeid(*object));
  if (!info) throw EConversionError("Internal: Type " + object->ClassName() + " cannot be marshalled");

  // Ancestors' fields first, as they come first in the object.
  std::vector<const TJSONClassInfo*> chain;
  // Inserting at the front reverses the walk from child to root: for C derived from B derived from
  // A, the chain ends as A, B, C.
  for (const TJSONClassInfo* c = info; c; c = c->Parent()) chain.insert(chain.begin(), c);
  auto fields = std::make_unique<TJSONObject>();
  for (const TJSONClassInfo* c : chain)
    for (const TJSONFieldInfo& field : c->Fields())
      fields->AddPair(field.Name, FieldValue(*object, field, *info));

  // The order of these pairs is part of the format: TJSONUnMarshal reads type, id and fields by
  // their positions 0, 1 and 2.
  auto form = std::make_unique<TJSONObject>();
  form->AddPair("type", info->QualifiedName());
  form->AddPair("id", std::make_unique<TJSONNumber>(1));  // the only object of this conversion
  form->AddPair("fields", std::move(fields));
  return form;
}

}  // namespace ds
