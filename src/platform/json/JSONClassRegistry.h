#pragma once
// Classes known to the JSON marshaller and unmarshaller by their module-qualified names.
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "Object.h"

namespace ds {

/// How a field's JSON text is converted.
enum class TJSONFieldKind { String, Int32, Enumeration };

/// One field of a registered class, with typed access on an object of that class.
struct TJSONFieldInfo {
  std::string Name;                                        ///< the field name ("FName")
  TJSONFieldKind Kind = TJSONFieldKind::String;            ///< the conversion of its text
  std::vector<std::string> EnumNames;                      ///< enumeration names by ordinal
  std::function<void(TObject&, std::string)> SetString;    ///< String fields
  std::function<std::string(const TObject&)> GetString;    ///< String fields
  std::function<void(TObject&, int32_t)> SetOrdinal;       ///< Int32 and Enumeration fields
  std::function<int32_t(const TObject&)> GetOrdinal;       ///< Int32 and Enumeration fields
};

/// A registered class: its qualified name, a parameterless factory and its fields in order.
class TJSONClassInfo {
 public:
  TJSONClassInfo(std::string qualifiedName, std::type_index type,
                 std::function<TObjectPtr()> create);
  /// "Module.TClass".
  const std::string& QualifiedName() const { return FQualifiedName; }
  /// The part after the module's point ("TClass").
  std::string ClassName() const;
  /// The C++ type the class stands for.
  std::type_index Type() const { return FType; }
  /// A new object made by the parameterless constructor.
  TObjectPtr Create() const { return FCreate(); }
  /// The fields of this class, in declaration order (ancestors' fields not included).
  const std::vector<TJSONFieldInfo>& Fields() const { return FFields; }
  /// The registered ancestor, or null.
  const TJSONClassInfo* Parent() const { return FParent; }
  /// The field with that name in this class or its ancestors; null when there is none.
  const TJSONFieldInfo* FindField(std::string_view name) const;

  /// Sets the registered ancestor whose fields this class inherits.
  TJSONClassInfo& Inherits(const TJSONClassInfo* parent);
  /// Adds a string field held in `member`.
  template <typename T>
  TJSONClassInfo& String(std::string name, std::string T::*member);
  /// Adds a 32-bit integer field held in `member`.
  template <typename T>
  TJSONClassInfo& Int32(std::string name, int32_t T::*member);
  /// Adds an enumeration field held in `member`, written and read by its value names.
  template <typename T, typename E>
  TJSONClassInfo& Enumeration(std::string name, E T::*member, std::vector<std::string> names);

 private:
  std::string FQualifiedName;
  std::type_index FType;
  std::function<TObjectPtr()> FCreate;
  std::vector<TJSONFieldInfo> FFields;
  const TJSONClassInfo* FParent = nullptr;
};

/// The process-wide registry; safe to read from many threads.
class TJSONClassRegistry {
 public:
  /// The registry of the process, which model classes fill (a test may make its own).
  static TJSONClassRegistry& Instance();
  /// Registers a class (replacing one of the same name); the returned entry stays valid.
  const TJSONClassInfo& Register(TJSONClassInfo info);
  /// The class with that qualified name, or null.
  const TJSONClassInfo* Find(std::string_view qualifiedName) const;
  /// The class registered for that C++ type, or null.
  const TJSONClassInfo* FindByType(std::type_index type) const;

 private:
  mutable std::shared_mutex FMutex;
  std::vector<std::unique_ptr<TJSONClassInfo>> FClasses;
  std::unordered_map<std::string, const TJSONClassInfo*> FByName;
  std::unordered_map<std::type_index, const TJSONClassInfo*> FByType;
};

template <typename T>
TJSONClassInfo& TJSONClassInfo::String(std::string name, std::string T::*member) {
  TJSONFieldInfo field;
  field.Name = std::move(name);
  field.Kind = TJSONFieldKind::String;
  field.SetString = [member](TObject& o, std::string v) { static_cast<T&>(o).*member = std::move(v); };
  field.GetString = [member](const TObject& o) { return static_cast<const T&>(o).*member; };
  FFields.push_back(std::move(field));
  return *this;
}

template <typename T>
TJSONClassInfo& TJSONClassInfo::Int32(std::string name, int32_t T::*member) {
  TJSONFieldInfo field;
  field.Name = std::move(name);
  field.Kind = TJSONFieldKind::Int32;
  field.SetOrdinal = [member](TObject& o, int32_t v) { static_cast<T&>(o).*member = v; };
  field.GetOrdinal = [member](const TObject& o) { return static_cast<const T&>(o).*member; };
  FFields.push_back(std::move(field));
  return *this;
}

template <typename T, typename E>
TJSONClassInfo& TJSONClassInfo::Enumeration(std::string name, E T::*member,
                                            std::vector<std::string> names) {
  TJSONFieldInfo field;
  field.Name = std::move(name);
  field.Kind = TJSONFieldKind::Enumeration;
  field.EnumNames = std::move(names);
  field.SetOrdinal = [member](TObject& o, int32_t v) { static_cast<T&>(o).*member = static_cast<E>(v); };
  field.GetOrdinal = [member](const TObject& o) {
    return static_cast<int32_t>(static_cast<const T&>(o).*member);
  };
  FFields.push_back(std::move(field));
  return *this;
}

}  // namespace ds
