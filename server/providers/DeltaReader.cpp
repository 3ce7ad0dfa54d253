#include "server/providers/DeltaReader.h"

#include <utility>

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"
#include "server/providers/WireCells.h"

namespace ds::server {
namespace {

// "Change N" for messages; built only when something is wrong.
std::string Where(size_t index) { return "Change " + std::to_string(index + 1); }

TUpdateKind ReadKind(const TJSONValue* value, size_t index) {
  const auto* text = value ? value->As<TJSONString>() : nullptr;
  if (text && !value->Is<TJSONNumber>()) {
    if (text->Text() == "ukModify") return TUpdateKind::Modify;
    if (text->Text() == "ukInsert") return TUpdateKind::Insert;
    if (text->Text() == "ukDelete") return TUpdateKind::Delete;
  }
  throw EDatabaseError(Where(index) + " has no valid UpdateKind");
}

// Field index by name, remembering the names of the previous object by position: the
// changes of one delta name their fields in the same order, so most look-ups are one compare.
class TFieldNames {
 public:
  explicit TFieldNames(const TTableDef& table) : FTable(table), FSeen(table.Fields.size()) {}
  int Index(size_t position, const std::string& name) {
    if (position >= FSeen.size()) return FTable.FieldIndex(name);
    auto& [seenName, seenField] = FSeen[position];
    if (seenField >= 0 && seenName == name) return seenField;
    const int field = FTable.FieldIndex(name);
    if (field >= 0) seenName = name;
    seenField = field;
    return field;
  }

 private:
  const TTableDef& FTable;
  std::vector<std::pair<std::string, int>> FSeen;  // at most one per field of the table
};

std::vector<std::optional<TStoreValue>> ReadCells(const TJSONValue* value, const TTableDef& table, size_t index,
                                                  const char* part, TFieldNames& names) {
  const auto* object = value ? value->As<TJSONObject>() : nullptr;
  if (!object) throw EDatabaseError(FormatS("%s lacks its %s values", {Where(index), part}));
  std::vector<std::optional<TStoreValue>> cells(table.Fields.size());
  for (int i = 0; i < object->Size(); ++i) {
    const TJSONPair* pair = object->Get(i);
    const std::string& name = pair->JsonString()->Text();
    const int field = names.Index(static_cast<size_t>(i), name);
    if (field < 0)
      throw EDatabaseError(FormatS("%s names field '%s', which %s does not have", {Where(index), name, table.Name}));
    if (cells[field]) throw EDatabaseError(FormatS("%s names field '%s' twice", {Where(index), name}));
    try {
      cells[field] = CellFromJSON(*pair->JsonValue(), table.Fields[field]);
    } catch (const EDatabaseError& e) {
      throw EDatabaseError(Where(index) + ": " + e.Message());
    }
  }
  return cells;
}

}  // namespace

std::vector<TRowChange> ReadDelta(const TJSONValue& delta, const TTableDef& table) {
  const auto* root = delta.As<TJSONObject>();
  const auto* list = root ? root->GetValue("Changes") : nullptr;
  const auto* changes = list ? list->As<TJSONArray>() : nullptr;
  if (!changes) throw EDatabaseError("The delta is not an object with a list of changes");
  if (static_cast<size_t>(changes->Size()) > kMaxDeltaChanges)
    throw EDatabaseError("The delta has more than " + std::to_string(kMaxDeltaChanges) + " changes");
  std::vector<TRowChange> result;
  result.reserve(changes->Size());
  TFieldNames oldNames(table), newNames(table);
  for (int i = 0; i < changes->Size(); ++i) {
    const size_t at = static_cast<size_t>(i);
    const auto* entry = changes->Get(i)->As<TJSONObject>();
    if (!entry) throw EDatabaseError(Where(at) + " is not an object");
    TRowChange change;
    change.Kind = ReadKind(entry->GetValue("UpdateKind"), at);
    if (change.Kind == TUpdateKind::Insert) {
      change.OldValues.resize(table.Fields.size());
      change.NewValues = ReadCells(entry->GetValue("New"), table, at, "new", newNames);
    } else {
      change.OldValues = ReadCells(entry->GetValue("Old"), table, at, "original", oldNames);
      if (change.Kind == TUpdateKind::Modify)
        change.NewValues = ReadCells(entry->GetValue("New"), table, at, "new", newNames);
      else
        change.NewValues.resize(table.Fields.size());
    }
    result.push_back(std::move(change));
  }
  return result;
}

std::vector<TFieldMatch> ReadProviderParams(const TJSONValue* params, const TTableDef& table,
                                            const std::vector<std::string_view>& accepted) {
  std::vector<TFieldMatch> filter;
  if (!params || params->Is<TJSONNull>()) return filter;
  const auto* list = params->As<TJSONArray>();
  if (!list) throw EDatabaseError("The parameters are not a list");
  for (int i = 0; i < list->Size(); ++i) {
    const auto* param = list->Get(i)->As<TJSONObject>();
    const auto* name = param ? param->GetValue("Name") : nullptr;
    const auto* value = param ? param->GetValue("Value") : nullptr;
    if (!name || !name->Is<TJSONString>() || name->Is<TJSONNumber>() || !value)
      throw EDatabaseError("Parameter " + std::to_string(i + 1) + " is not an object with a name and a value");
    const std::string text = name->Value();
    const int field = table.FieldIndex(text);
    bool known = false;
    for (auto acceptedName : accepted) known = known || (field >= 0 && table.Fields[field].Name == acceptedName);
    if (!known) throw EDatabaseError(FormatS("Parameter '%s' not found", {text}));
    filter.push_back({field, CellFromJSON(*value, table.Fields[field])});
  }
  return filter;
}

}  // namespace ds::server
