#pragma once
#include <vector>

#include "platform/wire/WireValue.h"

namespace ds::server {

/// Rows that a server method returns as a reader. The session pulls rows in chunks as the
/// client fetches them and destroys the source when it is exhausted, closed by the client,
/// or the session ends. Never called by two threads at once, but not always by the same one.
class IRowSource {
 public:
  virtual ~IRowSource() = default;
  /// The columns; fixed for the source's life.
  virtual const std::vector<wire::TColumnDesc>& Columns() const = 0;
  /// Fills row with the next row (one value per column, of its type) and returns true;
  /// false at the end. May raise; the client then gets the error.
  virtual bool Next(wire::TWireRow& row) = 0;
};

/// A row source over rows held in memory.
class TVectorRowSource : public IRowSource {
 public:
  TVectorRowSource(std::vector<wire::TColumnDesc> columns, std::vector<wire::TWireRow> rows)
      : FColumns(std::move(columns)), FRows(std::move(rows)) {}
  const std::vector<wire::TColumnDesc>& Columns() const override { return FColumns; }
  bool Next(wire::TWireRow& row) override {
    if (FNext >= FRows.size()) return false;
    row = std::move(FRows[FNext++]);
    return true;
  }

 private:
  std::vector<wire::TColumnDesc> FColumns;
  std::vector<wire::TWireRow> FRows;
  size_t FNext = 0;
};

}  // namespace ds::server
