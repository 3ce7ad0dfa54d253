/*
 * Holds named request parameters and looks them up by position or name. The list owns its
 * parameters and hands out borrowed pointers, which last until the list is cleared or assigned to.
 */
#include "platform/db/Params.h"

#include "platform/db/NameCompare.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds {

namespace {

TFieldType TypeOfValue(const TVariant& value) {
  switch (value.VarType()) {
    case TVarType::varInteger: return ftInteger;
    case TVarType::varInt64: return ftLargeint;
    case TVarType::varDouble: return ftFloat;
    case TVarType::varBoolean: return ftBoolean;
    case TVarType::varString: return ftWideString;
    case TVarType::varDate: return ftDateTime;
    default: return ftUnknown;
  }
}

}  // namespace

void TParam::SetValue(const TVariant& value) {
  // A null first value maps to ftUnknown, so the type stays open until a typed value arrives. Text
  // always infers ftWideString.
  if (FDataType == ftUnknown) FDataType = TypeOfValue(value);
  // An empty variant is stored as null, so the two are not told apart later.
  FValue = value.IsEmpty() ? TVariant::Null() : value;
}

TParams::TParams(const TParams& other) { *this = other; }

TParams& TParams::operator=(const TParams& other) {
  // Needed because clearing the items would also empty the source on self-assignment.
  if (this == &other) return *this;
  FItems.clear();
  // Each parameter is cloned, so later changes to one list do not reach the other.
  for (const auto& p : other.FItems) FItems.push_back(std::make_unique<TParam>(*p));
  return *this;
}

TParam* TParams::CreateParam(TFieldType fldType, const std::string& paramName, TParamType paramType) {
  FItems.push_back(std::make_unique<TParam>(paramName, fldType, paramType));
  return FItems.back().get();
}

TParam* TParams::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw EDatabaseError(FormatS("List index out of bounds (%s)", {std::to_string(index)}));
  }
  return FItems[static_cast<size_t>(index)].get();
}

TParam* TParams::FindParam(std::string_view name) const {
  // Names are not checked for duplicates on creation; the earliest match wins.
  for (const auto& p : FItems) {
    if (SameName(p->Name(), name)) return p.get();
  }
  return nullptr;
}

TParam* TParams::ParamByName(std::string_view name) const {
  TParam* p = FindParam(name);
  if (!p) throw EDatabaseError(FormatS("Parameter '%s' not found", {name}));
  return p;
}

}  // namespace ds
