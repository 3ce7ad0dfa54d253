/*
 * Keeps records column by column: each field type maps to one storage kind, and a column holds its
 * values in arrays of that kind beside a bitmap in which a set bit means null. Rows are appended
 * as nulls first and filled afterwards by the setters, so a loader may simply skip null cells.
 * Text cells are a start and length into one character block per column, which grows with every
 * string stored. Variants appear only at the edges, in Get, Set and the copying built on them.
 */
#include "platform/db/RecordStore.h"

#include <limits>

#include "platform/db/ValueCompare.h"
#include "platform/sys/Exceptions.h"

namespace ds {

TRecordStore::TRecordStore(const std::vector<TFieldType>& types) {
  FColumns.reserve(types.size());
  for (TFieldType t : types) {
    TColumn c;
    c.Type = t;
    switch (t) {
      case ftString: case ftWideString: c.Storage = TStorage::Text; break;
      case ftSmallint: case ftInteger: c.Storage = TStorage::I32; break;
      case ftLargeint: c.Storage = TStorage::I64; break;
      case ftBoolean: c.Storage = TStorage::Bool; break;
      // Dates and times share the double storage with floats; the column's Type is what later
      // tells them apart.
      default: c.Storage = TStorage::F64; break;  // float, date, time, date-time
    }
    FColumns.push_back(std::move(c));
  }
}

// Text columns get room for starts and lengths only, since the row count says nothing about how
// many characters will come.
void TRecordStore::Reserve(uint32_t rows) {
  for (TColumn& c : FColumns) {
    c.Nulls.reserve((rows + 63) / 64);
    switch (c.Storage) {
      case TStorage::I32: c.I32.reserve(rows); break;
      case TStorage::I64: c.I64.reserve(rows); break;
      case TStorage::F64: c.F64.reserve(rows); break;
      case TStorage::Bool: c.B.reserve(rows); break;
      case TStorage::Text: c.Start.reserve(rows); c.Length.reserve(rows); break;
    }
  }
}

namespace {

template <typename T>
void Fit(T& buffer) {
  // Slack of up to an eighth is kept: with 800 values a capacity of 900 stays, while 901 is cut to
  // 800. An empty buffer gives back all its room.
  if (buffer.capacity() > buffer.size() + buffer.size() / 8) buffer.shrink_to_fit();
}

}  // namespace

void TRecordStore::ReleaseSlack() {
  for (TColumn& c : FColumns) {
    Fit(c.Nulls);
    Fit(c.I32);
    Fit(c.I64);
    Fit(c.F64);
    Fit(c.B);
    Fit(c.Start);
    Fit(c.Length);
    Fit(c.Chars);
  }
}

uint32_t TRecordStore::AppendRow() {
  if (FRows == std::numeric_limits<uint32_t>::max()) throw EDatabaseError("Too many records");
  const uint32_t row = FRows++;
  for (TColumn& c : FColumns) {
    // A new bitmap word is due every 64 rows: row 64 has 64 & 63 == 0, so word 1 is added and its
    // bit 0 set.
    if ((row & 63) == 0) c.Nulls.push_back(0);
    c.Nulls[row >> 6] |= uint64_t{1} << (row & 63);
    switch (c.Storage) {
      case TStorage::I32: c.I32.push_back(0); break;
      case TStorage::I64: c.I64.push_back(0); break;
      case TStorage::F64: c.F64.push_back(0); break;
      case TStorage::Bool: c.B.push_back(0); break;
      case TStorage::Text: c.Start.push_back(0); c.Length.push_back(0); break;
    }
  }
  return row;
}

uint32_t TRecordStore::AppendRows(uint32_t count) {
  // Subtracting from the maximum avoids the wraparound that FRows + count could suffer in 32 bits.
  if (count > std::numeric_limits<uint32_t>::max() - FRows) throw EDatabaseError("Too many records");
  const uint32_t first = FRows;
  const size_t rows = size_t{FRows} + count;
  for (TColumn& c : FColumns) {
    c.Nulls.resize((rows + 63) / 64, 0);
    // Bits are set row by row because the first new row may share a word with existing rows: going
    // from 60 to 70 rows fills bits 60 to 63 of word 0, then 0 to 5 of word 1.
    for (size_t row = first; row < rows; ++row) c.Nulls[row >> 6] |= uint64_t{1} << (row & 63);
    switch (c.Storage) {
      case TStorage::I32: c.I32.resize(rows); break;
      case TStorage::I64: c.I64.resize(rows); break;
      case TStorage::F64: c.F64.resize(rows); break;
      case TStorage::Bool: c.B.resize(rows); break;
      case TStorage::Text: c.Start.resize(rows); c.Length.resize(rows); break;
    }
  }
  FRows = static_cast<uint32_t>(rows);
  return first;
}

// Characters of dropped text cells stay in the column's block. Stale bits in the last bitmap word
// do no harm, as appending sets each new row's bit again.
void TRecordStore::TruncateRows(uint32_t rows) {
  if (rows >= FRows) return;
  for (TColumn& c : FColumns) {
    c.Nulls.resize((size_t{rows} + 63) / 64);
    switch (c.Storage) {
      case TStorage::I32: c.I32.resize(rows); break;
      case TStorage::I64: c.I64.resize(rows); break;
      case TStorage::F64: c.F64.resize(rows); break;
      case TStorage::Bool: c.B.resize(rows); break;
      case TStorage::Text: c.Start.resize(rows); c.Length.resize(rows); break;
    }
  }
  FRows = rows;
}

void TRecordStore::SetNull(uint32_t row, int column) {
  // Only the bit changes; the old value stays in its array, so readers must test for null first.
  FColumns[static_cast<size_t>(column)].Nulls[row >> 6] |= uint64_t{1} << (row & 63);
}

void TRecordStore::SetString(uint32_t row, int column, std::string_view value) {
  TColumn& c = FColumns[static_cast<size_t>(column)];
  // Starts and lengths are 32-bit, so the whole block must stay within that range. The check comes
  // before any change, leaving the cell as it was when it throws. Overwriting a cell also appends,
  // so replaced text still counts.
  if (c.Chars.size() + value.size() > std::numeric_limits<uint32_t>::max()) {
    throw EDatabaseError("Text data of a column exceeds 4 GB");
  }
  SetNotNull(c, row);
  c.Start[row] = static_cast<uint32_t>(c.Chars.size());
  c.Length[row] = static_cast<uint32_t>(value.size());
  c.Chars.Append(value.data(), value.size());
}

TVariant TRecordStore::Get(uint32_t row, int column) const {
  const TColumn& c = FColumns[static_cast<size_t>(column)];
  if (IsNull(row, column)) return TVariant::Null();
  switch (c.Storage) {
    case TStorage::I32: return c.I32[row];
    case TStorage::I64: return c.I64[row];
    case TStorage::Bool: return c.B[row] != 0;
    // The text is copied out because a view into the block would dangle once the block is
    // reallocated.
    case TStorage::Text: return std::string(View(c.Chars).substr(c.Start[row], c.Length[row]));
    case TStorage::F64:
      if (c.Type == ftFloat) return c.F64[row];
      return TVariant::FromDateTime(c.F64[row]);
  }
  return TVariant::Null();
}

// Follows the same cases as Get, but without building a value, which spares text cells a string
// copy.
TVarType TRecordStore::CellType(uint32_t row, int column) const {
  if (IsNull(row, column)) return TVarType::varNull;
  const TColumn& c = FColumns[static_cast<size_t>(column)];
  switch (c.Storage) {
    case TStorage::I32: return TVarType::varInteger;
    case TStorage::I64: return TVarType::varInt64;
    case TStorage::Bool: return TVarType::varBoolean;
    case TStorage::Text: return TVarType::varString;
    case TStorage::F64: return c.Type == ftFloat ? TVarType::varDouble : TVarType::varDate;
  }
  return TVarType::varNull;
}

bool TRecordStore::SameCell(uint32_t row, const TRecordStore& other, uint32_t otherRow, int column) const {
  const bool nullHere = IsNull(row, column), nullThere = other.IsNull(otherRow, column);
  // Two nulls are the same; a null and a value never are.
  if (nullHere || nullThere) return nullHere == nullThere;
  const TColumn& a = FColumns[static_cast<size_t>(column)];
  const TColumn& b = other.FColumns[static_cast<size_t>(column)];
  // Columns stored differently have no common raw form, so they are compared as variants.
  if (a.Storage != b.Storage) return SameValue(Get(row, column), other.Get(otherRow, column));
  switch (a.Storage) {
    case TStorage::I32: return a.I32[row] == b.I32[otherRow];
    case TStorage::I64: return a.I64[row] == b.I64[otherRow];
    case TStorage::F64: return a.F64[row] == b.F64[otherRow];
    case TStorage::Bool: return a.B[row] == b.B[otherRow];
    case TStorage::Text: return TextAt(row, column) == other.TextAt(otherRow, column);
  }
  return false;
}

void TRecordStore::Set(uint32_t row, int column, const TVariant& value) {
  if (value.IsEmptyOrNull()) {
    SetNull(row, column);
    return;
  }
  // The column's storage, not the variant's kind, picks the conversion.
  switch (FColumns[static_cast<size_t>(column)].Storage) {
    case TStorage::I32: SetInt32(row, column, value.AsInteger()); break;
    case TStorage::I64: SetInt64(row, column, value.AsInt64()); break;
    case TStorage::Bool: SetBool(row, column, value.AsBoolean()); break;
    case TStorage::Text: SetString(row, column, value.AsString()); break;
    case TStorage::F64:
      SetDouble(row, column, value.VarType() == TVarType::varDate ? value.AsDateTime() : value.AsFloat());
      break;
  }
}

void TRecordStore::CopyRow(uint32_t row, const TRecordStore& from, uint32_t fromRow) {
  // Columns pair up by position, so the source needs at least as many as this store. Going through
  // variants lets storage kinds differ and puts text into this store's own block.
  for (int i = 0; i < ColumnCount(); ++i) Set(row, i, from.Get(fromRow, i));
}

size_t TRecordStore::MemoryBytes() const {
  size_t n = 0;
  for (const TColumn& c : FColumns) {
    // Counts capacity rather than size, so unused room is included; the factors are the element
    // widths in bytes.
    n += c.Nulls.capacity() * 8 + c.I32.capacity() * 4 + c.I64.capacity() * 8 + c.F64.capacity() * 8 +
         c.B.capacity() + c.Start.capacity() * 4 + c.Length.capacity() * 4 + c.Chars.capacity();
  }
  return n;
}

}  // namespace ds
