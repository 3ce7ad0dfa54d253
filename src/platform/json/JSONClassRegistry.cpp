/*
 * Stores class descriptions and finds them by qualified name or C++ type; a description must be
 * complete before Register, which hands back only a const entry and shuts out the lookups that
 * otherwise share the lock.
 */
#include "JSONClassRegistry.h"

#include <mutex>

namespace ds {

TJSONClassInfo::TJSONClassInfo(std::string qualifiedName, std::type_index type,
                               std::function<TObjectPtr()> create)
    : FQualifiedName(std::move(qualifiedName)), FType(type), FCreate(std::move(create)) {}

std::string TJSONClassInfo::ClassName() const {
  // Cuts at the last point: "App.Model.TUser" gives "TUser", and a name without a point comes back
  // whole.
  size_t point = FQualifiedName.rfind('.');
  return point == std::string::npos ? FQualifiedName : FQualifiedName.substr(point + 1);
}

const TJSONFieldInfo* TJSONClassInfo::FindField(std::string_view name) const {
  // Own fields are searched before the parent's, so a field redeclared in a descendant hides the
  // ancestor's.
  for (const TJSONClassInfo* info = this; info; info = info->FParent)
    for (const TJSONFieldInfo& field : info->FFields)
      if (field.Name == name) return &field;
  return nullptr;
}

TJSONClassInfo& TJSONClassInfo::Inherits(const TJSONClassInfo* parent) {
  // Only the pointer is kept, so the parent must outlive this class; an entry from Register lasts
  // as long as its registry.
  FParent = parent;
  return *this;
}

TJSONClassRegistry& TJSONClassRegistry::Instance() {
  static TJSONClassRegistry registry;
  return registry;
}

const TJSONClassInfo& TJSONClassRegistry::Register(TJSONClassInfo info) {
  std::unique_lock lock(FMutex);
  // Entries are never freed, so pointers handed out earlier stay valid after a replacement.
  FClasses.push_back(std::make_unique<TJSONClassInfo>(std::move(info)));
  const TJSONClassInfo* entry = FClasses.back().get();
  FByName[entry->QualifiedName()] = entry;
  FByType.insert_or_assign(entry->Type(), entry);
  return *entry;
}

const TJSONClassInfo* TJSONClassRegistry::Find(std::string_view qualifiedName) const {
  std::shared_lock lock(FMutex);
  // The std::string keys allow no lookup by view, hence the temporary copy.
  auto it = FByName.find(std::string(qualifiedName));
  return it == FByName.end() ? nullptr : it->second;
}

const TJSONClassInfo* TJSONClassRegistry::FindByType(std::type_index type) const {
  std::shared_lock lock(FMutex);
  auto it = FByType.find(type);
  return it == FByType.end() ? nullptr : it->second;
}

}  // namespace ds
