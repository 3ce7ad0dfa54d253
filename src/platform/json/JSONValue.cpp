/*
 * Implements the tree of JSON values: its text form, deep copies and access to children. The
 * ToString methods of objects and arrays walk the tree through AppendObject, AppendArray and
 * AppendText, which call each other and share one output buffer. Containers own their children and
 * lend out plain pointers. Strings and names are written as they are held, without escapes;
 * WriteJSON produces the escaped wire form.
 */
#include "JSON.h"

#include "platform/sys/Exceptions.h"

namespace ds {

namespace {

void AppendText(const TJSONValue& value, std::string& out);

void AppendObject(const TJSONObject& object, std::string& out) {
  out += '{';
  for (int i = 0; i < object.Size(); ++i) {
    if (i) out += ',';
    const TJSONPair* pair = object.Get(i);
    out += '"';
    out += pair->JsonString()->Text();
    out += "\":";
    // A pair may hold no value at all; it is written like a JSON null, as WriteJSON does too.
    if (pair->JsonValue()) AppendText(*pair->JsonValue(), out);
    else out += "null";
  }
  out += '}';
}

void AppendArray(const TJSONArray& array, std::string& out) {
  out += '[';
  for (int i = 0; i < array.Size(); ++i) {
    if (i) out += ',';
    if (const TJSONValue* element = array.Get(i)) AppendText(*element, out);
    else out += "null";
  }
  out += ']';
}

// Builds nested texts into one buffer instead of concatenating the children's copies.
void AppendText(const TJSONValue& value, std::string& out) {
  // The casts below are unchecked, so a class must return the Kind that matches its real type.
  switch (value.Kind()) {
    case TJSONKind::Object:
      AppendObject(static_cast<const TJSONObject&>(value), out);
      return;
    case TJSONKind::Array:
      AppendArray(static_cast<const TJSONArray&>(value), out);
      return;
    case TJSONKind::String:
      out += '"';
      out += static_cast<const TJSONString&>(value).Text();
      out += '"';
      return;
    // The remaining kinds have no children, so their own ToString costs one short string and no
    // nesting.
    default:
      out += value.ToString();
  }
}

}  // namespace

// Reached only by a class that does not override Kind. Throwing keeps such a value from being cast
// to the wrong type by AppendText or Write.
TJSONKind TJSONValue::Kind() const {
  throw EInvalidOperation(std::string("Unknown kind of JSON value: ") + ClassName());
}

std::string TJSONString::ToString() const { return '"' + FValue + '"'; }

TJSONValuePtr TJSONString::Clone() const { return std::make_unique<TJSONString>(FValue); }

TJSONPair::TJSONPair(std::string name, TJSONValuePtr value)
    : FJsonString(std::move(name)), FJsonValue(std::move(value)) {}

// Takes the length, so the name need not be terminated: the parser passes a view into its text
// buffer.
TJSONPair::TJSONPair(const char* name, size_t length, TJSONValuePtr value)
    : FJsonString(name, length), FJsonValue(std::move(value)) {}

std::string TJSONObject::ToString() const {
  std::string out;
  AppendObject(*this, out);
  return out;
}

TJSONValuePtr TJSONObject::Clone() const {
  auto copy = std::make_unique<TJSONObject>();
  copy->FPairs.reserve(FPairs.size());
  for (const auto& pair : FPairs) {
    const TJSONValue* value = pair.JsonValue();
    // A missing value stays missing in the copy; it does not become a TJSONNull.
    copy->AddPair(pair.JsonString()->Text(), value ? value->Clone() : nullptr);
  }
  return copy;
}

TJSONPair* TJSONObject::Get(int index) const {
  if (index < 0 || index >= Size()) return nullptr;
  // The pair is lent out as mutable even from a const object. It lies inside the vector, so a
  // later AddPair may move it and leave this pointer dangling.
  return const_cast<TJSONPair*>(&FPairs[static_cast<size_t>(index)]);
}

TJSONValue* TJSONObject::GetValue(std::string_view name) const {
  // A linear search in which the first of equal names wins: for {"a":1,"a":2} the name "a" gives
  // 1. Null means either no such name or a pair without a value.
  for (const auto& pair : FPairs)
    if (pair.JsonString()->Text() == name) return pair.JsonValue();
  return nullptr;
}

TJSONObject& TJSONObject::AddPair(std::string name, TJSONValuePtr value) {
  // Always appends, so a name already present gets a second pair and the order of adding is kept.
  FPairs.emplace_back(std::move(name), std::move(value));
  return *this;
}

TJSONObject& TJSONObject::AddPair(std::string name, std::string value) {
  return AddPair(std::move(name), std::make_unique<TJSONString>(std::move(value)));
}

std::string TJSONArray::ToString() const {
  std::string out;
  AppendArray(*this, out);
  return out;
}

TJSONValuePtr TJSONArray::Clone() const {
  auto copy = std::make_unique<TJSONArray>();
  copy->FElements.reserve(FElements.size());
  for (const auto& element : FElements) copy->Add(element ? element->Clone() : nullptr);
  return copy;
}

TJSONValue* TJSONArray::Get(int index) const {
  if (index < 0 || index >= Size()) return nullptr;
  // Elements live on the heap and not in the vector, so unlike a pair from TJSONObject::Get this
  // pointer survives later calls of Add.
  return FElements[static_cast<size_t>(index)].get();
}

TJSONArray& TJSONArray::Add(TJSONValuePtr value) {
  FElements.push_back(std::move(value));
  return *this;
}

}  // namespace ds
