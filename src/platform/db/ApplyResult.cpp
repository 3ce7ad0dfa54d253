/*
 * Turns the JSON answer to an apply into a TApplyResult, checking its shape on the way; a value of
 * the wrong kind mostly ends in Malformed, which throws. The sent delta's field list gives the
 * current values their positions, and its change count bounds the error indexes.
 */
#include "platform/db/ApplyResult.h"

#include "platform/db/NameCompare.h"
#include "platform/sys/Exceptions.h"

namespace ds {

namespace {

[[noreturn]] void Malformed(const char* what) {
  throw EDatabaseError(std::string("Malformed apply answer: ") + what);
}

// Missing and null both give empty text. A number is refused by its own test, since it also passes
// as a TJSONString.
std::string OptionalText(const TJSONObject& obj, const char* name) {
  const TJSONValue* v = obj.GetValue(name);
  if (!v || v->Is<TJSONNull>()) return {};
  const auto* s = v->As<TJSONString>();
  if (!s || v->Is<TJSONNumber>()) Malformed(name);
  return s->Text();
}

int IntValue(const TJSONObject& obj, const char* name) {
  const auto* n = obj.GetValue(name) ? obj.GetValue(name)->As<TJSONNumber>() : nullptr;
  if (!n) Malformed(name);
  return n->AsInt();
}

TUpdateError ErrorFromJSON(const TJSONValue& value, const std::vector<TColumnMeta>& fields, size_t changeCount) {
  const auto* obj = value.As<TJSONObject>();
  if (!obj) Malformed("an error is not an object");
  TUpdateError e;
  e.Index = IntValue(*obj, "Index");
  // With 3 changes sent, 0 to 2 pass, while -1 and 3 throw.
  if (e.Index < 0 || static_cast<size_t>(e.Index) >= changeCount) Malformed("error index out of range");
  e.Message = OptionalText(*obj, "Message");
  e.Context = OptionalText(*obj, "Context");
  const TJSONValue* cur = obj->GetValue("Current");
  if (cur && !cur->Is<TJSONNull>()) {
    const auto* row = cur->As<TJSONObject>();
    if (!row) Malformed("Current");
    e.HasCurrent = true;
    // One place per delta field, so a field the row does not name keeps a default TVariant. Names
    // that match no field are ignored, and of two matching names the first wins.
    e.Current.assign(fields.size(), TVariant());
    for (size_t i = 0; i < fields.size(); ++i) {
      for (int p = 0; p < row->Size(); ++p) {
        if (SameName(row->Get(p)->JsonString()->Text(), fields[i].Name)) {
          e.Current[i] = VariantFromJSON(*row->Get(p)->JsonValue(), fields[i].DataType);
          break;
        }
      }
    }
  }
  return e;
}

}  // namespace

TApplyResult ApplyResultFromJSON(const TJSONValue& answer, const TDelta& delta) {
  return ApplyResultFromJSON(answer, delta.Fields, delta.Changes.size());
}

TApplyResult ApplyResultFromJSON(const TJSONValue& answer, const std::vector<TColumnMeta>& fields,
                                 size_t changeCount) {
  const auto* obj = answer.As<TJSONObject>();
  if (!obj) Malformed("not an object");
  TApplyResult r;
  r.ErrorCount = IntValue(*obj, "ErrorCount");
  const TJSONValue* rolled = obj->GetValue("RolledBack");
  // Anything but JSON true, a missing value included, reads as false and does not throw.
  r.RolledBack = rolled && rolled->Is<TJSONTrue>();
  const TJSONValue* errors = obj->GetValue("Errors");
  if (errors && !errors->Is<TJSONNull>()) {
    const auto* arr = errors->As<TJSONArray>();
    if (!arr) Malformed("Errors");
    for (int i = 0; i < arr->Size(); ++i) r.Errors.push_back(ErrorFromJSON(*arr->Get(i), fields, changeCount));
  }
  return r;
}

}  // namespace ds
