#include "platform/db/ChangeLogDelta.h"

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>

#include "platform/db/ChangeLog.h"
#include "platform/db/DeltaWriter.h"
#include "platform/db/RecordStore.h"
#include "platform/db/ValueCompare.h"

namespace ds {

namespace {

// The changes written before the text's room is made for the rest.
constexpr size_t kSizingChanges = 64;

// A delta of this many changes per part or more is written in parts, on threads of their own.
constexpr size_t kChangesPerPart = 2048;
constexpr size_t kMostParts = 4;

size_t PartsFor(size_t changes) {
  const size_t cores = std::max(2u, std::thread::hardware_concurrency());
  return std::max<size_t>(1, std::min({kMostParts, cores, changes / kChangesPerPart}));
}

TUpdateKind KindOf(TUpdateStatus status) {
  if (status == TUpdateStatus::usInserted) return TUpdateKind::ukInsert;
  return status == TUpdateStatus::usDeleted ? TUpdateKind::ukDelete : TUpdateKind::ukModify;
}

// An estimate a little over the likely size (pages of it never written are never touched),
// bounded: a few huge first changes say little about the rest.
void ReserveFor(std::string& out, size_t start, size_t written, size_t total) {
  constexpr size_t kMostRoom = 256u << 20;
  const size_t perChange = (out.size() - start) / written + 1;
  const size_t rest = std::min(kMostRoom / perChange, total - written) * perChange;
  out.reserve(out.size() + std::min(kMostRoom, rest / 4 * 5 + 64));
}

}  // namespace

TChangeLogDelta::TChangeLogDelta(std::vector<TColumnMeta> fields, const TRecordStore& store, const TChangeLog& log,
                                 std::vector<uint32_t> rows)
    : FFields(std::move(fields)),
      FStore(store),
      FLog(log),
      FRows(std::move(rows)),
      FColumns(std::min(static_cast<int>(FFields.size()), store.ColumnCount())) {}

TDeltaChange TChangeLogDelta::Change(size_t index) const {
  const uint32_t row = FRows.at(index);
  const size_t n = FFields.size();
  TDeltaChange change;
  change.UpdateKind = KindOf(FLog.Status(row));
  if (change.UpdateKind == TUpdateKind::ukInsert) {
    change.New.reserve(n);
    for (int i = 0; i < FColumns; ++i) change.New.push_back(FStore.Get(row, i));
    change.New.resize(n);
    return change;
  }
  FLog.OriginalRow(row, FStore, change.Old);
  change.Old.resize(n);
  if (change.UpdateKind != TUpdateKind::ukModify) return change;
  change.New.resize(n);
  for (int i = 0; i < FColumns; ++i) {
    TVariant now = FStore.Get(row, i);
    const TVariant& old = change.Old[static_cast<size_t>(i)];
    // Equal kind and value is the common case and needs no conversion.
    if (!(now == old) && !SameValue(now, old)) change.New[static_cast<size_t>(i)] = std::move(now);
  }
  return change;
}

void TChangeLogDelta::WriteChanges(TDeltaWriter& w, std::string& out, size_t from, size_t to, size_t room) const {
  const size_t start = out.size();
  for (size_t n = from; n < to; ++n) {
    // Room for the whole text is made once, from the size of the first changes: growing a
    // large text step by step copies it over and over into fresh memory.
    if (n - from == kSizingChanges) ReserveFor(out, start, kSizingChanges, room);
    const uint32_t row = FRows[n];
    const TUpdateKind kind = KindOf(FLog.Status(row));
    w.BeginChange(kind);
    if (kind != TUpdateKind::ukInsert) {
      uint32_t at = 0;
      const TRecordStore& originals = FLog.OriginalsOf(row, FStore, at);
      w.BeginValues("Old");
      for (int i = 0; i < FColumns; ++i) w.Value(static_cast<size_t>(i), originals, at);
      w.EndValues();
      if (kind == TUpdateKind::ukModify) {
        w.BeginValues("New");
        for (int i = 0; i < FColumns; ++i) {
          if (!FStore.SameCell(row, originals, at, i)) w.Value(static_cast<size_t>(i), FStore, row);
        }
        w.EndValues();
      }
    } else {
      w.BeginValues("New");
      for (int i = 0; i < FColumns; ++i) w.Value(static_cast<size_t>(i), FStore, row);
      w.EndValues();
    }
    w.EndChange();
  }
}

void TChangeLogDelta::AppendJSON(std::string& out) const {
  // A large delta is written in parts side by side (store and log are only read), the
  // first straight into out, which gets room for all of it, the others after it.
  const size_t changes = FRows.size(), parts = PartsFor(changes);
  const auto first = [&](size_t part) { return changes * part / parts; };
  std::vector<std::string> tails(parts - 1);
  std::vector<std::future<void>> writers;
  for (size_t part = 1; part < parts; ++part) {
    auto write = [this, &tails, part, from = first(part), to = first(part + 1)] {
      // A text of the thread's own, handed over when done: the parts' texts lie side by side
      // and would share the lines of the cache their lengths are counted in.
      std::string tail;
      TDeltaWriter w(FFields, tail, TDeltaWriter::kContinuing);
      WriteChanges(w, tail, from, to, to - from);
      tails[part - 1] = std::move(tail);
    };
    try {
      writers.push_back(std::async(std::launch::async, write));
    } catch (const std::system_error&) {
      writers.push_back(std::async(std::launch::deferred, write));  // no thread to be had: here, later
    }
  }
  TDeltaWriter w(FFields, out);
  WriteChanges(w, out, 0, first(1), changes);
  // Parts in order, so the fault raised is the first in change order, as one writer raises it.
  for (std::future<void>& writer : writers) writer.get();
  for (const std::string& tail : tails) out.append(tail);
  w.Finish();
}

}  // namespace ds
