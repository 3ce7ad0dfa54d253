/*
 * Turns a change log into JSON, either as a tree (DeltaToJSON) or as text written directly through
 * TDeltaWriter (TDeltaView::AppendJSON), and converts single values to and from JSON. Values are
 * matched to fields by position. Both routes must choose the same sections and leave out the same
 * fields, because their texts are meant to be identical, so a change to one belongs in the other
 * too.
 */
#include "platform/db/Delta.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/db/DeltaWriter.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds {

namespace {

// Date and time parts are both written whatever the field type, for example
// 2024-03-05T14:07:09.050.
std::string DateTimeToISO(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  return buf;
}

[[noreturn]] void WrongKind(const TJSONValue& json, TFieldType type) {
  throw EDatabaseError(FormatS("JSON value %s does not fit a field of type %s",
                               {json.ToString(), FieldTypeName(type)}));
}

// An empty variant means unchanged and a null variant means set to null. With skipEmpty, the
// values 5, empty, null for fields A, B, C give {"A":5,"C":null}; without it B is written as null
// too. The walk stops at the shorter of the two lists, so surplus values or fields are ignored.
TJSONValuePtr ValuesToJSON(const std::vector<TVariant>& values, const TDelta& delta, bool skipEmpty) {
  auto obj = std::make_unique<TJSONObject>();
  obj->Reserve(static_cast<int>(std::min(values.size(), delta.Fields.size())));
  for (size_t i = 0; i < values.size() && i < delta.Fields.size(); ++i) {
    if (skipEmpty && values[i].IsEmpty()) continue;
    obj->AddPair(delta.Fields[i].Name, VariantToJSON(values[i], delta.Fields[i].DataType));
  }
  return obj;
}

}  // namespace

TJSONValuePtr VariantToJSON(const TVariant& value, TFieldType type) {
  // Empty and null both become JSON null, so the difference is lost here; a caller that needs it
  // has to drop empties first, as ValuesToJSON does.
  if (value.IsEmptyOrNull()) return std::make_unique<TJSONNull>();
  switch (type) {
    case ftSmallint: case ftInteger: case ftLargeint:
      return std::make_unique<TJSONNumber>(value.AsInt64());
    case ftFloat:
      return std::make_unique<TJSONNumber>(value.AsFloat());
    case ftBoolean:
      if (value.AsBoolean()) return std::make_unique<TJSONTrue>();
      return std::make_unique<TJSONFalse>();
    case ftDate: case ftTime: case ftDateTime:
      return std::make_unique<TJSONString>(DateTimeToISO(value.AsDateTime()));
    default:
      return std::make_unique<TJSONString>(value.AsString());
  }
}

TVariant VariantFromJSON(const TJSONValue& json, TFieldType type) {
  // Null is accepted for every field type, so it is handled before the kind checks.
  if (json.Is<TJSONNull>()) return TVariant::Null();
  switch (type) {
    case ftSmallint: case ftInteger: {
      const auto* n = json.As<TJSONNumber>();
      if (!n) WrongKind(json, type);
      return n->AsInt();
    }
    case ftLargeint: {
      const auto* n = json.As<TJSONNumber>();
      if (!n) WrongKind(json, type);
      return n->AsInt64();
    }
    case ftFloat: {
      const auto* n = json.As<TJSONNumber>();
      if (!n) WrongKind(json, type);
      return n->AsDouble();
    }
    case ftBoolean:
      if (json.Is<TJSONTrue>()) return true;
      if (json.Is<TJSONFalse>()) return false;
      // WrongKind does not return, so control cannot run on into the date case.
      WrongKind(json, type);
    case ftDate: case ftTime: case ftDateTime: {
      const auto* s = json.As<TJSONString>();
      // A number is refused even if As<TJSONString> accepts it, so a bare 20240305 is not parsed
      // as date text.
      if (!s || json.Is<TJSONNumber>()) WrongKind(json, type);
      try {
        // The text is parsed by the variant's own conversion, then wrapped again so that the
        // result holds a date-time and not a string. Text that does not parse raises the same
        // EDatabaseError as a wrong kind.
        return TVariant::FromDateTime(TVariant(s->Text()).AsDateTime());
      } catch (const EConvertError&) {
        WrongKind(json, type);
      }
    }
    default: {
      const auto* s = json.As<TJSONString>();
      if (!s || json.Is<TJSONNumber>()) WrongKind(json, type);
      return s->Text();
    }
  }
}

TJSONValuePtr DeltaToJSON(const TDelta& delta) {
  auto changes = std::make_unique<TJSONArray>();
  changes->Reserve(static_cast<int>(delta.Changes.size()));
  for (const TDeltaChange& c : delta.Changes) {
    auto obj = std::make_unique<TJSONObject>();
    obj->Reserve(3);
    obj->AddPair("UpdateKind", std::string(UpdateKindIdent(c.UpdateKind)));
    // An insert has no "Old" and a delete no "New"; a modify has both. Only the "New" of a modify
    // leaves out empty values: an insert's unset fields are written as null.
    if (c.UpdateKind != TUpdateKind::ukInsert) obj->AddPair("Old", ValuesToJSON(c.Old, delta, false));
    if (c.UpdateKind != TUpdateKind::ukDelete) {
      obj->AddPair("New", ValuesToJSON(c.New, delta, c.UpdateKind == TUpdateKind::ukModify));
    }
    changes->Add(std::move(obj));
  }
  auto root = std::make_unique<TJSONObject>();
  root->AddPair("Changes", std::move(changes));
  return root;
}

TDelta IDeltaSource::ToDelta() const {
  TDelta delta;
  delta.Fields = Fields();
  delta.Changes.reserve(ChangeCount());
  // Goes through the virtual Change, so each source decides how a change is copied; the order of
  // the delta is kept.
  for (size_t i = 0; i < ChangeCount(); ++i) delta.Changes.push_back(Change(i));
  return delta;
}

void TDeltaView::AppendJSON(std::string& out) const {
  TDeltaWriter w(FDelta.Fields, out);
  // Does for the writer what ValuesToJSON does for the tree. The field index i is passed along
  // with the value, so skipping an unchanged field does not shift the names of those after it.
  const auto values = [&](const char* name, const std::vector<TVariant>& v, bool skipEmpty) {
    w.BeginValues(name);
    for (size_t i = 0; i < v.size() && i < FDelta.Fields.size(); ++i) {
      if (!skipEmpty || !v[i].IsEmpty()) w.Value(i, v[i]);
    }
    w.EndValues();
  };
  for (const TDeltaChange& c : FDelta.Changes) {
    w.BeginChange(c.UpdateKind);
    if (c.UpdateKind != TUpdateKind::ukInsert) values("Old", c.Old, false);
    if (c.UpdateKind != TUpdateKind::ukDelete) values("New", c.New, c.UpdateKind == TUpdateKind::ukModify);
    w.EndChange();
  }
  // Also needed without changes, where the text becomes {"Changes":[]}.
  w.Finish();
}

}  // namespace ds
