#include "platform/db/PacketLoader.h"

#include <string>

#include "platform/sys/AnsiCodePage.h"
#include "platform/wire/RowBlock.h"

namespace ds {

namespace {

bool IsAscii(std::string_view text) {
  for (unsigned char ch : text) {
    if (ch >= 0x80) return false;
  }
  return true;
}

}  // namespace

TPacketLoader::TPacketLoader(TRecordStore& store, const TFields& fields, const std::vector<int>& columnOfField,
                             TDataPacket& packet)
    : FStore(store), FPacket(packet) {
  const std::vector<TColumnMeta>& columns = packet.Columns();
  for (int i = 0; i < fields.Count(); ++i) {
    TField* f = fields[i];
    const int c = columnOfField[static_cast<size_t>(i)];
    const TFieldType type = f->DataType();
    const bool text = type != ftSmallint && type != ftInteger && type != ftLargeint && type != ftBoolean &&
                      type != ftFloat && type != ftDate && type != ftTime && type != ftDateTime;
    FTargets.push_back({f, type, f->Size(), c, columns[static_cast<size_t>(c)].DataType == ftString, text});
  }
}

uint32_t TPacketLoader::LoadNext() {
  size_t first = 0;
  while (const wire::TRowBlock* block = FPacket.NextBlock(first)) {
    const size_t count = block->RowCount() - first;
    if (count == 0) continue;  // an empty block before the end: ask again
    LoadBlock(*block, first, FStore.AppendRows(static_cast<uint32_t>(count)));
    return static_cast<uint32_t>(count);
  }
  if (!FPacket.Next()) return 0;
  LoadRow(FStore.AppendRow());
  return 1;
}

void TPacketLoader::StoreText(uint32_t row, int field, const TTarget& target, std::string_view text) {
  if (target.Size > 0 && text.size() > static_cast<size_t>(target.Size)) {
    FStore.Set(row, field, target.Field->Coerce(TVariant(std::string(text))));
  } else {
    FStore.SetString(row, field, text);
  }
}

void TPacketLoader::LoadRow(uint32_t row) {
  for (size_t i = 0; i < FTargets.size(); ++i) {
    const TTarget& t = FTargets[i];
    const int f = static_cast<int>(i);
    if (FPacket.IsNull(t.Column)) continue;
    switch (t.Type) {
      case ftSmallint: case ftInteger: FStore.SetInt32(row, f, FPacket.GetInt32(t.Column)); break;
      case ftLargeint: FStore.SetInt64(row, f, FPacket.GetInt64(t.Column)); break;
      case ftFloat: FStore.SetDouble(row, f, FPacket.GetDouble(t.Column)); break;
      case ftBoolean: FStore.SetBool(row, f, FPacket.GetBoolean(t.Column)); break;
      case ftDate: case ftTime: case ftDateTime: FStore.SetDouble(row, f, FPacket.GetDateTime(t.Column)); break;
      default: StoreText(row, f, t, FPacket.GetString(t.Column));
    }
  }
}

void TPacketLoader::LoadColumn(const wire::TRowBlock& block, size_t first, uint32_t row, size_t target) {
  const TTarget& t = FTargets[target];
  const int f = static_cast<int>(target);
  const size_t column = static_cast<size_t>(t.Column);
  const size_t end = block.RowCount();
  for (size_t r = first; r < end; ++r, ++row) {
    const wire::TRowBlock::TCell& cell = block.At(r, column);
    if (cell.Null) continue;
    switch (t.Type) {
      case ftSmallint: case ftInteger: FStore.SetInt32(row, f, static_cast<int32_t>(cell.Int)); break;
      case ftLargeint: FStore.SetInt64(row, f, cell.Int); break;
      case ftBoolean: FStore.SetBool(row, f, cell.Int != 0); break;
      default: FStore.SetDouble(row, f, cell.Double); break;  // float, date, time, date-time
    }
  }
}

void TPacketLoader::LoadBlock(const wire::TRowBlock& block, size_t first, uint32_t row) {
  // Cells that cannot fail go a column at a time; text, which can (too long for the store),
  // a row at a time after them, so a failure leaves every row before it whole.
  for (size_t i = 0; i < FTargets.size(); ++i) {
    if (!FTargets[i].Text) LoadColumn(block, first, row, i);
  }
  const size_t end = block.RowCount();
  try {
    for (size_t r = first; r < end; ++r, ++row) {
      for (size_t i = 0; i < FTargets.size(); ++i) {
        const TTarget& t = FTargets[i];
        if (!t.Text) continue;
        const wire::TRowBlock::TCell& cell = block.At(r, static_cast<size_t>(t.Column));
        if (cell.Null) continue;
        const std::string_view text = block.Text(cell);
        // ANSI text takes its way through the ANSI code page, so what cannot be said in it
        // reads as it would through the reader's values.
        if (t.Ansi && !IsAscii(text)) {
          StoreText(row, static_cast<int>(i), t, AnsiToUtf8(Utf8ToAnsi(text)));
        } else {
          StoreText(row, static_cast<int>(i), t, text);
        }
      }
    }
  } catch (...) {
    FStore.TruncateRows(row + 1);  // the rows after the failing one were never read
    throw;
  }
}

}  // namespace ds
