/*
 * Builds an object from its JSON transfer form. Unmarshal checks that the value is a JSON object,
 * Build checks the pairs by position, finds the class in the registry and creates the object, and
 * SetField converts and stores one field at a time. The first mismatch throws, so a caller gets
 * either a finished object or an exception.
 */
#include "JSONUnMarshal.h"

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds {

namespace {

// The text of a string or a number: the two are read alike. Null for any other kind.
const std::string* TextOf(const TJSONValue* value) {
  const auto* text = value ? value->As<TJSONString>() : nullptr;
  return text ? &text->Text() : nullptr;
}

// Being noreturn, it lets callers use a pointer right after testing it, with no else branch.
[[noreturn]] void Fail(std::string_view format, std::initializer_list<std::string_view> args) {
  throw EConversionError(FormatS(format, args));
}

}  // namespace

TJSONUnMarshal::TJSONUnMarshal() : FRegistry(TJSONClassRegistry::Instance()) {}

TJSONUnMarshal::TJSONUnMarshal(const TJSONClassRegistry& registry) : FRegistry(registry) {}

TObjectPtr TJSONUnMarshal::Unmarshal(const TJSONValue* value) {
  if (!value) Fail("Internal: Cannot unmarshal a missing JSON value", {});
  const auto* form = value->As<TJSONObject>();
  if (!form) Fail("Internal: A %s is not an object in the transfer form", {value->ClassName()});
  return Build(*form);
}

TObjectPtr TJSONUnMarshal::Build(const TJSONObject& form) const {
  // Two pairs are enough for the ref form. It also means Get(0) and Get(1) below cannot return
  // null.
  if (form.Size() < 2) Fail("Internal: The transfer form needs at least two pairs", {});
  const TJSONPair& second = *form.Get(1);
  const std::string& key = second.JsonString()->Text();
  const std::string* number = TextOf(second.JsonValue());
  // Tested before the number is required, so a reference without a usable number is still reported
  // as a reference, with "null" in its place.
  if (key == "ref") {
    // A back-reference names an object built earlier in the same conversion. Registered
    // fields hold no objects, so the only place a reference can stand is the whole value,
    // where nothing has been built before it.
    Fail("Internal: Reference %s cannot be resolved", {number ? *number : "null"});
  }
  if (key != "id") Fail("Internal: Unexpected key %s in the transfer form, id or ref expected", {key});
  if (!number) Fail("Internal: The id of the transfer form is not a number", {});

  const TJSONValue* type = form.Get(0)->JsonValue();
  const std::string* typeName = TextOf(type);
  const TJSONClassInfo* info = typeName ? FRegistry.Find(*typeName) : nullptr;
  // The string from Value() is a temporary that the argument list only views; it lives until the
  // full expression ends, which is after Fail has built its message.
  if (!info) Fail("Internal: Cannot instantiate type %s", {type ? type->Value() : ""});

  // Get returns null when there are only two pairs, and the message then shows "(none)" as the
  // key.
  const TJSONPair* third = form.Get(2);
  if (!third || third->JsonString()->Text() != "fields")
    Fail("Internal: Unexpected key %s in the transfer form, fields expected",
         {third ? third->JsonString()->Text() : "(none)"});
  const auto* fields = third->JsonValue() ? third->JsonValue()->As<TJSONObject>() : nullptr;
  if (!fields) Fail("Internal: The fields of type %s are not a JSON object", {*typeName});

  // The object is owned from here on, so an exception from SetField frees the half-filled object.
  // Fields the form does not name are not touched after Create.
  TObjectPtr object = info->Create();
  // Fields are set in the order of the form, and nothing refuses a repeated name: each occurrence
  // calls the setter again.
  for (int i = 0; i < fields->Size(); ++i) SetField(*object, *info, *fields->Get(i));
  return object;
}

void TJSONUnMarshal::SetField(TObject& object, const TJSONClassInfo& info,
                              const TJSONPair& pair) const {
  const std::string& name = pair.JsonString()->Text();
  const TJSONFieldInfo* field = info.FindField(name);
  if (!field) Fail("Internal: Field %s cannot be found in type %s", {name, info.ClassName()});
  const std::string* text = TextOf(pair.JsonValue());
  // Objects, arrays, true, false, null and a missing value have no text to convert, so they are
  // refused for every field kind.
  if (!text) {
    const char* kind = pair.JsonValue() ? pair.JsonValue()->ClassName() : "missing value";
    Fail("Internal: Field %s of type %s cannot take a %s", {name, info.ClassName(), kind});
  }
  switch (field->Kind) {
    case TJSONFieldKind::String:
      field->SetString(object, *text);
      return;
    case TJSONFieldKind::Int32:
      // A text that is no integer raises StrToInt's own error, not EConversionError.
      field->SetOrdinal(object, StrToInt(*text));
      return;
    case TJSONFieldKind::Enumeration:
      // The ordinal is the position of the first matching name: with the names A, B and C, the
      // text "B" stores 1. Texts are compared with names only, so a number is not taken as an
      // ordinal.
      for (size_t ordinal = 0; ordinal < field->EnumNames.size(); ++ordinal) {
        if (SameText(*text, field->EnumNames[ordinal])) {
          field->SetOrdinal(object, static_cast<int32_t>(ordinal));
          return;
        }
      }
      // A name outside the enumeration would leave the field holding no valid value.
      Fail("Internal: %s is not a value of field %s in type %s", {*text, name, info.ClassName()});
  }
}

}  // namespace ds
