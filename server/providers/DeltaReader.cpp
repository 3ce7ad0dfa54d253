#include "server/providers/DeltaReader.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/json/JSONEvents.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"
#include "server/providers/WireCells.h"
#include "server/store/ChangeBatches.h"

namespace ds::server {
namespace {

// "Change N" for messages; built only when something is wrong.
std::string Where(size_t index) { return "Change " + std::to_string(index + 1); }

const char* const kNoChangeList = "The delta is not an object with a list of changes";

// Field index by name, remembering the names of the previous object by position: the
// changes of one delta name their fields in the same order, so most look-ups are one compare.
class TFieldNames {
 public:
  explicit TFieldNames(const TTableDef& table) : FTable(table), FSeen(table.Fields.size()) {}
  int Index(size_t position, std::string_view name) {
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

// A value met in the text, kept until its change is complete: the members of a change may
// come in any order, while its faults are reported in a fixed one (kind, original, new).
struct TPendingValue {
  TJSONKind Kind = TJSONKind::Null;
  std::string Text;  // characters, number text, or an object's or array's text as shown
  // Text that lies as it is in the delta's own text (no escapes) stays there, not copied:
  // a long string then costs the delta one copy fewer.
  std::string_view InSource;
  bool FromSource = false;
  std::string_view View() const { return FromSource ? InSource : std::string_view(Text); }
  TJSONCell Cell() const { return {Kind, View()}; }
};

struct TPendingCell {
  std::string Name;
  TPendingValue Value;
};

// The "Old" or "New" member of the change being read.
struct TPendingPart {
  bool Given = false;
  bool IsObject = false;
  std::vector<TPendingCell> Cells;  // Cells[0, Count) in text order; the rest keep their room
  size_t Count = 0;
  void Clear() {
    Given = IsObject = false;
    Count = 0;
  }
  TPendingCell& Next() {
    if (Count == Cells.size()) Cells.emplace_back();
    return Cells[Count++];
  }
};

// Reads the delta's events straight into the list. Only the first member of a name counts
// (as a look-up by name finds it); other members are passed over.
class TDeltaEvents final : public TJSONEvents {
 public:
  /// source: the delta's text, which outlives the reading.
  TDeltaEvents(std::string_view source, const TTableDef& table, TChangeList& out, TChangeBatches* batches = nullptr,
               size_t batchSize = 0)
      : FSource(source), FTable(table), FOut(out), FBatches(batches), FBatchSize(batchSize), FOldNames(table),
        FNewNames(table) {}

  bool Null() override { return Scalar(TJSONKind::Null, {}); }
  bool Bool(bool value) override { return Scalar(value ? TJSONKind::True : TJSONKind::False, {}); }
  bool Number(std::string_view text) override { return Scalar(TJSONKind::Number, text); }
  bool String(std::string_view text) override { return Scalar(TJSONKind::String, text); }
  bool StartObject() override { return Open(TJSONKind::Object); }
  bool StartArray() override { return Open(TJSONKind::Array); }
  bool EndObject(size_t) override { return Close('}'); }
  bool EndArray(size_t) override { return Close(']'); }

  bool Key(std::string_view name) override {
    switch (FOpen.back()) {
      case TLevel::Root:
        FNext = name == "Changes" && !FListGiven ? TSlot::List : TSlot::Skip;
        break;
      case TLevel::Change:
        if (name == "UpdateKind" && !FKindGiven) FNext = TSlot::Kind;
        else if (name == "Old" && !FOld.Given) FNext = TSlot::Old;
        else if (name == "New" && !FNew.Given) FNext = TSlot::New;
        else FNext = TSlot::Skip;
        break;
      case TLevel::Part:
        FPart->Next().Name.assign(name);
        FNext = TSlot::Cell;
        break;
      case TLevel::Shown:
        ShowSeparator();
        Show("\"");
        Show(name);
        Show("\":");
        FShowFirst.back() = true;  // the value follows without a comma
        break;
      default: break;
    }
    return true;
  }

  void Restart() override {
    FOut = TChangeList();
    if (FBatches) FBatches->Restart();
    FOpen.clear();
    FNext = TSlot::Root;
    FListGiven = FListDone = false;
    FCount = 0;
    FFault.clear();
    FKindGiven = false;
    FOld.Clear();
    FNew.Clear();
    FPart = nullptr;
    FShown = nullptr;
    FShowFirst.clear();
  }

  /// Raises the fault of the delta, if it has one; the list is complete otherwise.
  void Finish() const {
    if (!FListGiven || !FListDone) throw EDatabaseError(kNoChangeList);
  }

  /// False once the side applying the batches gave up: reading stops.
  bool Wanted() const { return !FUnwanted; }

 private:
  // What an open container is to the delta.
  enum class TLevel { Root, List, Change, Part, Shown, Skipped };
  // What the next value is to the delta.
  enum class TSlot { Root, List, Change, Kind, Old, New, Cell, Shown, Skip };

  // The slot of the value that begins now: set by its key in an object, by the container
  // otherwise. The next value's slot is found anew.
  TSlot TakeSlot() {
    TSlot slot = FNext;
    if (!FOpen.empty()) {
      switch (FOpen.back()) {
        case TLevel::List: slot = TSlot::Change; break;
        case TLevel::Shown: slot = TSlot::Shown; break;
        case TLevel::Skipped: slot = TSlot::Skip; break;
        default: break;
      }
    }
    FNext = TSlot::Skip;
    return slot;
  }

  bool Scalar(TJSONKind kind, std::string_view text) {
    switch (TakeSlot()) {
      case TSlot::Root:
      case TSlot::List: throw EDatabaseError(kNoChangeList);
      case TSlot::Change: NewChange(false); break;
      case TSlot::Kind:
        FKindGiven = true;
        Keep(FKind, kind, text);
        break;
      case TSlot::Old: Part(FOld, false); break;
      case TSlot::New: Part(FNew, false); break;
      case TSlot::Cell: Keep(FPart->Cells[FPart->Count - 1].Value, kind, text); break;
      case TSlot::Shown:
        ShowSeparator();
        ShowScalar(kind, text);
        break;
      case TSlot::Skip: break;
    }
    return true;
  }

  bool Open(TJSONKind kind) {
    const bool object = kind == TJSONKind::Object;
    TLevel level = TLevel::Skipped;
    switch (TakeSlot()) {
      case TSlot::Root:
        if (!object) throw EDatabaseError(kNoChangeList);
        level = TLevel::Root;
        break;
      case TSlot::List:
        if (object) throw EDatabaseError(kNoChangeList);
        FListGiven = true;
        level = TLevel::List;
        break;
      case TSlot::Change:
        if (NewChange(object)) level = TLevel::Change;
        break;
      case TSlot::Kind:
        FKindGiven = true;
        Keep(FKind, kind, {});
        break;
      case TSlot::Old:
        if (Part(FOld, object)) level = TLevel::Part;
        break;
      case TSlot::New:
        if (Part(FNew, object)) level = TLevel::Part;
        break;
      case TSlot::Cell: {
        TPendingValue& value = FPart->Cells[FPart->Count - 1].Value;
        value.Kind = kind;
        value.Text.clear();
        value.FromSource = false;
        FShown = &value.Text;
        level = TLevel::Shown;
        break;
      }
      case TSlot::Shown:
        ShowSeparator();
        level = TLevel::Shown;
        break;
      case TSlot::Skip: break;
    }
    if (level == TLevel::Shown) {
      Show(object ? "{" : "[");
      FShowFirst.push_back(true);
    }
    FOpen.push_back(level);
    return true;
  }

  bool Close(char bracket) {
    const TLevel level = FOpen.back();
    FOpen.pop_back();
    switch (level) {
      case TLevel::Root: break;
      case TLevel::List:
        FListDone = true;
        if (!FFault.empty()) throw EDatabaseError(FFault);
        break;
      case TLevel::Change:
        EndChange();
        return !FUnwanted;
      case TLevel::Part: FPart = nullptr; break;
      case TLevel::Shown:
        Show(std::string_view(&bracket, 1));
        FShowFirst.pop_back();
        break;
      case TLevel::Skipped: break;
    }
    return true;
  }

  // A value met in the text, as a cell may be read from it; texts are copied into room kept
  // from earlier changes.
  void Keep(TPendingValue& into, TJSONKind kind, std::string_view text) const {
    into.Kind = kind;
    into.FromSource = !text.empty() && std::less_equal<>()(FSource.data(), text.data()) &&
                      std::less_equal<>()(text.data() + text.size(), FSource.data() + FSource.size());
    if (into.FromSource) into.InSource = text;
    else into.Text.assign(text);
  }

  // The next element of the list; true when it is read as a change.
  bool NewChange(bool object) {
    if (++FCount > kMaxDeltaChanges)
      throw EDatabaseError("The delta has more than " + std::to_string(kMaxDeltaChanges) + " changes");
    if (!FFault.empty()) return false;  // only counted from here on
    if (!object) {
      FFault = Where(FCount - 1) + " is not an object";
      return false;
    }
    FKindGiven = false;
    FKind.Kind = TJSONKind::Null;
    FOld.Clear();
    FNew.Clear();
    return true;
  }

  bool Part(TPendingPart& part, bool object) {
    part.Given = true;
    part.IsObject = object;
    if (object) FPart = &part;
    return object;
  }

  void EndChange() {
    try {
      Build(FCount - 1);
      FOut.Add(FKindRead, FOldCells, FNewCells);
    } catch (const EDatabaseError& e) {
      FFault = e.Message();
    }
    if (FBatches && FFault.empty() && FOut.Size() >= FBatchSize) {
      FUnwanted = !FBatches->Push(std::move(FOut));
      FOut = TChangeList();
    }
  }

  TUpdateKind ReadKind(size_t index) const {
    if (FKindGiven && FKind.Kind == TJSONKind::String) {
      if (FKind.View() == "ukModify") return TUpdateKind::Modify;
      if (FKind.View() == "ukInsert") return TUpdateKind::Insert;
      if (FKind.View() == "ukDelete") return TUpdateKind::Delete;
    }
    throw EDatabaseError(Where(index) + " has no valid UpdateKind");
  }

  void ReadCells(const TPendingPart& part, size_t index, const char* name, TFieldNames& names, TCellScratch& cells) {
    if (!part.Given || !part.IsObject) throw EDatabaseError(FormatS("%s lacks its %s values", {Where(index), name}));
    cells.Clear(FTable.Fields.size());
    for (size_t i = 0; i < part.Count; ++i) {
      const TPendingCell& cell = part.Cells[i];
      const int field = names.Index(i, cell.Name);
      if (field < 0)
        throw EDatabaseError(
            FormatS("%s names field '%s', which %s does not have", {Where(index), cell.Name, FTable.Name}));
      if (cells.Given[field]) throw EDatabaseError(FormatS("%s names field '%s' twice", {Where(index), cell.Name}));
      try {
        CellFromJSON(cell.Value.Cell(), FTable.Fields[field], cells.Values[field]);
      } catch (const EDatabaseError& e) {
        throw EDatabaseError(Where(index) + ": " + e.Message());
      }
      cells.Given[field] = 1;
    }
  }

  // The change just read, checked in the order of its parts.
  void Build(size_t index) {
    FKindRead = ReadKind(index);
    if (FKindRead == TUpdateKind::Insert) {
      FOldCells.Clear(FTable.Fields.size());
      ReadCells(FNew, index, "new", FNewNames, FNewCells);
    } else {
      ReadCells(FOld, index, "original", FOldNames, FOldCells);
      if (FKindRead == TUpdateKind::Modify) ReadCells(FNew, index, "new", FNewNames, FNewCells);
      else FNewCells.Clear(FTable.Fields.size());
    }
  }

  // The compact text of an object or array cell, as far as a message shows it.
  void Show(std::string_view text) {
    if (FShown->size() < kShownValueLength) FShown->append(text.substr(0, kShownValueLength - FShown->size()));
  }
  void ShowSeparator() {
    if (!FShowFirst.back()) Show(",");
    FShowFirst.back() = false;
  }
  void ShowScalar(TJSONKind kind, std::string_view text) {
    switch (kind) {
      case TJSONKind::String:
        Show("\"");
        Show(text);
        Show("\"");
        break;
      case TJSONKind::True: Show("true"); break;
      case TJSONKind::False: Show("false"); break;
      case TJSONKind::Null: Show("null"); break;
      default: Show(text);
    }
  }

  std::string_view FSource;
  const TTableDef& FTable;
  TChangeList& FOut;
  TChangeBatches* FBatches;  // when given, full batches of FOut go there as they are read
  size_t FBatchSize;
  bool FUnwanted = false;
  TFieldNames FOldNames, FNewNames;
  std::vector<TLevel> FOpen;
  TSlot FNext = TSlot::Root;
  bool FListGiven = false, FListDone = false;
  size_t FCount = 0;      // elements of the list so far
  std::string FFault;     // the first fault; the elements after it are only counted
  bool FKindGiven = false;
  TPendingValue FKind;
  TPendingPart FOld, FNew;
  TPendingPart* FPart = nullptr;     // the part whose members are being read
  std::string* FShown = nullptr;     // the text of the object or array cell being read
  std::vector<bool> FShowFirst;      // per open level of it: no element yet
  TUpdateKind FKindRead = TUpdateKind::Modify;  // the change being built
  TCellScratch FOldCells, FNewCells;
};

}  // namespace

TChangeList ReadDelta(std::string_view json, const TTableDef& table) {
  TChangeList changes;
  // Packed changes take less room than their text: one allocation, and only what is used
  // of it is ever touched.
  changes.Reserve(json.size());
  TDeltaEvents events(json, table, changes);
  if (!ReadJSONEvents(json, events)) throw EDatabaseError("The delta is not valid JSON");
  events.Finish();
  return changes;
}

void ReadDeltaInBatches(std::string_view json, const TTableDef& table, TChangeBatches& batches, size_t batchSize) {
  try {
    TChangeList changes;
    TDeltaEvents events(json, table, changes, &batches, std::max<size_t>(batchSize, 1));
    const bool valid = ReadJSONEvents(json, events);
    if (!events.Wanted()) return batches.Finish();
    if (!valid) throw EDatabaseError("The delta is not valid JSON");
    events.Finish();
    if (!changes.Empty()) batches.Push(std::move(changes));
    batches.Finish();
  } catch (...) {
    batches.Finish(std::current_exception());
  }
}

namespace {

// The field types a parameter may name: those of the values it can carry, and
// "ftUnknown" for one never given a type or value.
bool IsParamDataType(std::string_view type) {
  static constexpr std::string_view kTypes[] = {"ftUnknown", "ftString",  "ftWideString", "ftSmallint",
                                                "ftInteger", "ftLargeint", "ftBoolean",   "ftFloat",
                                                "ftDate",    "ftTime",     "ftDateTime"};
  for (std::string_view known : kTypes)
    if (type == known) return true;
  return false;
}

}  // namespace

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
    // Absent is allowed (the value says what it is); given, it must be a type's identifier.
    if (const auto* type = param->GetValue("DataType")) {
      const bool isText = type->Is<TJSONString>() && !type->Is<TJSONNumber>();
      if (!isText || !IsParamDataType(type->Value()))
        throw EDatabaseError(FormatS("Parameter '%s' has an unknown DataType '%s'",
                                     {text, (isText ? type->Value() : type->ToString()).substr(0, kShownValueLength)}));
    }
    filter.push_back({field, CellFromJSON(*value, table.Fields[field])});
  }
  return filter;
}

}  // namespace ds::server
