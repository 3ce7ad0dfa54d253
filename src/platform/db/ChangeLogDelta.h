#pragma once
#include <cstdint>
#include <vector>

#include "platform/db/Delta.h"

namespace ds {

class TChangeLog;
class TDeltaWriter;
class TRecordStore;

/// The delta of a client dataset read straight from its store and change log: the text is
/// written cell by cell with no copy of the changes, and a change is copied out only for
/// reconciling. Store and log must stay unchanged while it is used.
class TChangeLogDelta : public IDeltaSource {
 public:
  /// rows: the changed rows, in the order of the log.
  TChangeLogDelta(std::vector<TColumnMeta> fields, const TRecordStore& store, const TChangeLog& log,
                  std::vector<uint32_t> rows);
  const std::vector<TColumnMeta>& Fields() const override { return FFields; }
  size_t ChangeCount() const override { return FRows.size(); }
  TDeltaChange Change(size_t index) const override;
  void AppendJSON(std::string& out) const override;
  /// The dataset row of change index.
  uint32_t Row(size_t index) const { return FRows[index]; }

 private:
  /// Changes [from, to) through w into out, whose room is made for about room changes.
  void WriteChanges(TDeltaWriter& w, std::string& out, size_t from, size_t to, size_t room) const;

  std::vector<TColumnMeta> FFields;
  const TRecordStore& FStore;
  const TChangeLog& FLog;
  std::vector<uint32_t> FRows;
  int FColumns = 0;  // fields with a store column
};

}  // namespace ds
