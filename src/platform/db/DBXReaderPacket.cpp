/*
 * Adapts a DBX reader to the data packet interface. The constructor translates the reader's value
 * types into column metadata once; after that Next and the getters forward to the reader, with
 * column numbers equal to its ordinals.
 */
#include "platform/db/DBXReaderPacket.h"

#include "platform/db/DBXFieldTypes.h"
#include "platform/sys/AnsiCodePage.h"
#include "platform/sys/StrUtils.h"

namespace ds {

TDBXReaderPacket::TDBXReaderPacket(TOwnedOrBorrowed<TDBXReader> reader) : FReader(std::move(reader)) {
  if (!FReader) throw EDatabaseError("Missing data provider or data packet");
  for (int i = 0; i < FReader->ColumnCount(); ++i) {
    const TDBXValueType& t = FReader->ValueType(i);
    TColumnMeta c;
    c.Name = t.Name;
    c.DataType = FieldTypeOfDBX(t.DataType);
    // One unsupported column rejects the whole packet, before any row is read.
    if (c.DataType == ftUnknown) throw EDatabaseError(FormatS("Field '%s' is of an unknown type", {t.Name}));
    c.Size = t.Size;
    c.Required = !t.Nullable;
    // Bits outside these four flags are dropped before the cast.
    c.ProviderFlags = static_cast<TProviderFlags>(t.ProviderFlags & (pfInUpdate | pfInWhere | pfInKey | pfHidden));
    FColumns.push_back(std::move(c));
  }
}

bool TDBXReaderPacket::Next() { return FReader->Next(); }
bool TDBXReaderPacket::IsNull(int column) { return FReader->Value(column).IsNull(); }
int32_t TDBXReaderPacket::GetInt32(int column) { return FReader->Value(column).GetInt32(); }
int64_t TDBXReaderPacket::GetInt64(int column) { return FReader->Value(column).GetInt64(); }
double TDBXReaderPacket::GetDouble(int column) { return FReader->Value(column).GetDouble(); }
bool TDBXReaderPacket::GetBoolean(int column) { return FReader->Value(column).GetBoolean(); }
TDateTime TDBXReaderPacket::GetDateTime(int column) { return FReader->Value(column).AsDateTime(); }

// Decoded text lives in FText, which the next decoding call overwrites whatever its column, so a
// caller must use or copy the view before then.
std::string_view TDBXReaderPacket::GetString(int column) {
  const TDBXWritableValue& v = FReader->Value(column);
  if (v.DataType() != TDBXDataType::AnsiString) return v.GetWideString();
  const std::string& ansi = v.GetAnsiString();
  // Plain ASCII is the same in both encodings: skip the copy.
  bool ascii = true;
  // Unsigned matters: where char is signed, bytes from 0x80 up would be negative and pass as
  // ASCII.
  for (unsigned char ch : ansi) {
    if (ch >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return ansi;
  FText = AnsiToUtf8(ansi);
  return FText;
}

}  // namespace ds
