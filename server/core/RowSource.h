#pragma once
#include <string>
#include <vector>

#include "platform/sys/Exceptions.h"
#include "platform/wire/RowEncoder.h"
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
  /// Chunks' worth of rows the source reads at once (so a reader keeps more ready).
  virtual size_t ChunksPerRead() const { return 1; }
  /// Appends the JSON text of up to maxRows next rows to out (comma separated, as
  /// wire::AppendEncodedRow writes them), stopping after the row that brings out to maxBytes;
  /// returns the rows appended and sets exhausted at the end. The default walks Next.
  virtual size_t AppendEncoded(std::string& out, size_t maxRows, size_t maxBytes, bool& exhausted) {
    const std::vector<wire::TColumnDesc>& columns = Columns();
    size_t rows = 0;
    wire::TWireRow row;
    exhausted = false;
    while (rows < maxRows && out.size() < maxBytes) {
      row.clear();
      if (!Next(row)) {
        exhausted = true;
        break;
      }
      if (row.size() != columns.size()) throw EInvalidOperation("A row source gave a row of the wrong length");
      for (size_t i = 0; i < row.size(); ++i)
        if (row[i].Type() != columns[i].Type)
          throw EInvalidOperation("A row source gave a value of the wrong type for column '" + columns[i].Name +
                                  "'");
      wire::AppendEncodedRow(columns, row, out);
      ++rows;
    }
    return rows;
  }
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
