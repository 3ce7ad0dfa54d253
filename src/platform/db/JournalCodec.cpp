/*
 * Encodes a change journal into bytes: a fixed start, then framed records for the header, row
 * changes and apply ids. Each public append call, whether it is given a string or a sink, ends in
 * a TJournalSink, and its records pass through PutRecord, which writes the payload in place and
 * then fills in the checksum and length before it. Row changes come either as variants or as cells
 * of a record store; both go through the one PutRow template, so the reader sees the same layout
 * for either. AppendStart has to come first, since Read refuses a journal whose first record is
 * not the header.
 */
#include "platform/db/JournalCodec.h"

#include <endian.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>

#include "platform/db/JournalFormat.h"
#include "platform/db/RecordStore.h"

// Writing a journal's records and their checksum; reading them back is JournalReader.cpp's.

namespace ds {

namespace {

using namespace journal;

// ---- writing (format 2: numbers as LEB128, signed ones zigzagged) ------------------------

void PutU8(TJournalSink& out, uint8_t v) {
  *out.Room(1) = static_cast<char>(v);
  out.Advance(1);
}
// Seven bits go into each byte, lowest first, with the high bit set while more follow: 300 becomes
// AC 02. Ten bytes of room are enough for 64 bits.
void PutNumber(TJournalSink& out, uint64_t v) {
  char* p = out.Room(10);
  size_t n = 0;
  for (; v >= 0x80; v >>= 7) p[n++] = static_cast<char>((v & 0x7F) | 0x80);
  p[n++] = static_cast<char>(v);
  out.Advance(n);
}
// Zigzag puts the sign in the lowest bit, so numbers near zero stay short whichever their sign: 0,
// -1, 1, -2 become 0, 1, 2, 3. The shift is done unsigned to keep the top bit from overflowing.
void PutSigned(TJournalSink& out, int64_t v) {
  PutNumber(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}
void PutText(TJournalSink& out, std::string_view s) {
  PutNumber(out, s.size());
  out.Put(s.data(), s.size());
}
// Eight bytes, little-endian on any machine; TReader::Double takes them back bit for bit.
void PutDouble(TJournalSink& out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  bits = htole64(bits);
  out.Put(&bits, sizeof bits);
}
// Unlike ==, this also finds a NaN equal to itself when the bits agree.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The values of a row as the writer finds them: variants, or cells of a store read in place.
struct TVariantValues {
  const std::vector<TVariant>& V;
  size_t Count() const { return V.size(); }
  TVarType Type(size_t i) const { return V[i].VarType(); }
  void Put(TJournalSink& out, size_t i) const {
    const TVariant& v = V[i];
    switch (v.VarType()) {
      case TVarType::varEmpty: PutU8(out, tEmpty); return;
      case TVarType::varNull: PutU8(out, tNull); return;
      case TVarType::varInteger: PutU8(out, tInt32); PutSigned(out, v.AsInteger()); return;
      case TVarType::varInt64: PutU8(out, tInt64); PutSigned(out, v.AsInt64()); return;
      case TVarType::varDouble: PutU8(out, tDouble); PutDouble(out, v.AsFloat()); return;
      case TVarType::varBoolean: PutU8(out, tBool); PutU8(out, v.AsBoolean() ? 1 : 0); return;
      case TVarType::varString: PutU8(out, tText); PutText(out, v.AsString()); return;
      case TVarType::varDate: PutU8(out, tDate); PutDouble(out, v.AsDateTime()); return;
    }
  }
  // Exactly the same (a double by its bits: 0 and -0 differ), so tSame gives back the value.
  bool Same(size_t i, const TVariantValues& o) const {
    const TVariant &a = V[i], &b = o.V[i];
    // tSame restores the original's type along with its value, so an Int32 5 and an Int64 5 count
    // as different.
    if (a.VarType() != b.VarType()) return false;
    if (a.VarType() == TVarType::varDouble || a.VarType() == TVarType::varDate) return SameBits(a.AsFloat(), b.AsFloat());
    return a == b;
  }
};

// Must use the same tags and encodings as TVariantValues, as the record does not tell which of the
// two wrote it. It refers to the store without owning it, so the store has to outlive the call.
struct TCellValues {
  const TRecordStore& S;
  uint32_t R;
  size_t Count() const { return static_cast<size_t>(S.ColumnCount()); }
  void Put(TJournalSink& out, size_t i) const {
    const int c = static_cast<int>(i);
    switch (S.CellType(R, c)) {
      case TVarType::varEmpty: PutU8(out, tEmpty); return;
      case TVarType::varNull: PutU8(out, tNull); return;
      case TVarType::varInteger: PutU8(out, tInt32); PutSigned(out, S.Int32At(R, c)); return;
      case TVarType::varInt64: PutU8(out, tInt64); PutSigned(out, S.Int64At(R, c)); return;
      case TVarType::varDouble: PutU8(out, tDouble); PutDouble(out, S.DoubleAt(R, c)); return;
      case TVarType::varBoolean: PutU8(out, tBool); PutU8(out, S.BoolAt(R, c) ? 1 : 0); return;
      case TVarType::varString: PutU8(out, tText); PutText(out, S.TextAt(R, c)); return;
      case TVarType::varDate: PutU8(out, tDate); PutDouble(out, S.DoubleAt(R, c)); return;
    }
  }
  bool Same(size_t i, const TCellValues& o) const {
    const int c = static_cast<int>(i);
    const TVarType t = S.CellType(R, c);
    if (t != o.S.CellType(o.R, c)) return false;
    switch (t) {
      case TVarType::varEmpty:
      case TVarType::varNull: return true;
      case TVarType::varInteger: return S.Int32At(R, c) == o.S.Int32At(o.R, c);
      case TVarType::varInt64: return S.Int64At(R, c) == o.S.Int64At(o.R, c);
      case TVarType::varDouble:
      case TVarType::varDate: return SameBits(S.DoubleAt(R, c), o.S.DoubleAt(o.R, c));
      case TVarType::varBoolean: return S.BoolAt(R, c) == o.S.BoolAt(o.R, c);
      case TVarType::varString: return S.TextAt(R, c) == o.S.TextAt(o.R, c);
    }
    return false;
  }
};

// Frames a record: its length and checksum, then the payload written by body in place. The
// frame is stored last, the checksum and then the length: until the length is there the
// record does not count, so a writer stopped anywhere leaves the journal as it was.
template <typename F>
void PutRecord(TJournalSink& out, F&& body) {
  // Kept as an offset, not a pointer: body may make the sink grow and move its bytes, so At is
  // asked again afterwards.
  const size_t at = out.Size();
  std::memset(out.Room(8), 0, 8);
  out.Advance(8);
  body(out);
  const size_t length = out.Size() - at - 8;
  // The reader treats a longer record as damage, so it is refused here. The throw comes before the
  // length is stored, which leaves that field 0.
  if (length > TJournalCodec::kMaxRecord) throw EInOutError("a change too large to keep on disk");
  // Covers the payload only, not the eight bytes of the frame.
  const uint32_t crc = htole32(TJournalCodec::Crc32(std::string_view(out.At(at + 8), length)));
  const uint32_t size = htole32(static_cast<uint32_t>(length));
  std::atomic_signal_fence(std::memory_order_release);  // each store before the next one
  std::memcpy(out.At(at + 4), &crc, sizeof crc);
  std::atomic_signal_fence(std::memory_order_release);
  std::memcpy(out.At(at), &size, sizeof size);
}

// The order of the parts is the one Read takes them in. A null side is written as a count of 0,
// which the reader accepts as no values.
template <typename TValues>
void PutRow(TJournalSink& out, uint32_t row, TJournalRowState state, int64_t timeMs, const TValues* originals,
            const TValues* values) {
  PutRecord(out, [&](TJournalSink& o) {
    PutU8(o, kRowRecord);
    PutNumber(o, row);
    PutU8(o, static_cast<uint8_t>(state));
    PutSigned(o, timeMs);
    const size_t n = originals ? originals->Count() : 0;
    PutNumber(o, n);
    for (size_t i = 0; i < n; ++i) originals->Put(o, i);
    const size_t m = values ? values->Count() : 0;
    PutNumber(o, m);
    for (size_t i = 0; i < m; ++i) {
      // Originals (5, "a") with values (5, "b") give tSame, then "b" in full. Equal counts are
      // required because the reader resolves tSame by position; the test also keeps a null
      // originals from being reached, as n is then 0 while m is not.
      if (n == m && values->Same(i, *originals)) {
        PutU8(o, tSame);
      } else {
        values->Put(o, i);
      }
    }
  });
}

// Appends to a string through the sink; the string holds exactly the bytes written after.
class TStringSink final : public TJournalSink {
 public:
  // Starts at the string's current end with no spare capacity, so the first write goes through
  // Grow.
  explicit TStringSink(std::string& out) : FOut(out) {
    FData = out.data();
    FSize = FCapacity = out.size();
  }
  // Cuts off the unused room Grow added. Until this runs the string is longer than what was
  // written, so it must be read only once the sink is gone.
  ~TStringSink() { FOut.resize(FSize); }
  TStringSink(const TStringSink&) = delete;
  TStringSink& operator=(const TStringSink&) = delete;

 private:
  void Grow(size_t size) override {
    // At least doubling keeps repeated small writes cheap: an empty string asked for 8 bytes gets
    // 64, and asked for 65 it then gets 192.
    FOut.resize(std::max(size, 2 * FOut.size() + 64));
    FData = FOut.data();
    FCapacity = FOut.size();
  }
  std::string& FOut;
};

}  // namespace

// CRC-32C (Castagnoli): the processor computes it where it can (SSE 4.2), a table elsewhere;
// both give the same value.
namespace {

// Takes and returns the raw running value; inverting it before and after is left to the callers.
uint32_t Crc32cTable(uint32_t crc, std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Bits leave at the low end, so the polynomial is used in its bit-reversed form.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (const char ch : bytes) crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
// The attribute allows SSE 4.2 instructions in this function alone, so it may be called only after
// the processor check in Crc32.
__attribute__((target("sse4.2"))) uint32_t Crc32cHardware(uint32_t crc, std::string_view bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  uint64_t c = crc;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    // Copied because p need not be aligned for a 64-bit read. For 13 bytes this loop runs once and
    // the one below takes the other 5.
    std::memcpy(&word, p, 8);
    c = __builtin_ia32_crc32di(c, word);
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  for (; n > 0; ++p, --n) c32 = __builtin_ia32_crc32qi(c32, static_cast<uint8_t>(*p));
  return c32;
}
#endif

}  // namespace

uint32_t TJournalCodec::Crc32(std::string_view bytes) {
#if defined(__x86_64__)
  // Asked of the processor once, on the first call.
  static const bool hardware = __builtin_cpu_supports("sse4.2");
  if (hardware) return Crc32cHardware(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
#endif
  return Crc32cTable(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
}

uint32_t TJournalCodec::Crc32Portable(std::string_view bytes) { return Crc32cTable(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu; }

void TJournalBuffer::Grow(size_t size) {
  // FBytes.size() is the capacity here, not the bytes written. Clear leaves it alone, so later
  // records reuse the room.
  FBytes.resize(std::max(size, 2 * FBytes.size() + 256));
  FData = FBytes.data();
  FCapacity = FBytes.size();
}

// Magic and version stand outside any record, at fixed width, because the reader must know the
// format before it can interpret frames and numbers.
void TJournalCodec::AppendStart(TJournalSink& out, const TJournalHeader& header) {
  out.Put(kMagic.data(), kMagic.size());
  const uint32_t version = htole32(kVersion);
  out.Put(&version, sizeof version);
  PutRecord(out, [&header](TJournalSink& o) {
    PutU8(o, kHeaderRecord);
    // Nothing in the bytes names these texts; ReadHeader tells them apart by order alone.
    for (const std::string* s : {&header.DataSet, &header.ServerClass, &header.Provider, &header.User,
                                 &header.Host, &header.Port}) {
      PutText(o, *s);
    }
    PutNumber(o, header.Fields.size());
    for (const auto& [name, type] : header.Fields) {
      PutText(o, name);
      // The enum's number goes into the file, so renumbering TFieldType would change the meaning
      // of existing journals.
      PutNumber(o, static_cast<uint32_t>(type));
    }
  });
}

void TJournalCodec::AppendStart(std::string& out, const TJournalHeader& header) {
  TStringSink sink(out);
  AppendStart(sink, header);
}

void TJournalCodec::AppendRow(TJournalSink& out, const TJournalRow& row) {
  const TVariantValues originals{row.Originals}, values{row.Values};
  PutRow(out, row.Row, row.State, row.TimeMs, &originals, &values);
}

void TJournalCodec::AppendRow(std::string& out, const TJournalRow& row) {
  TStringSink sink(out);
  AppendRow(sink, row);
}

// An unmodified status keeps the initial Gone, which makes the reader drop the row from its
// result.
void TJournalCodec::AppendRow(TJournalSink& out, const TLoggedChangeView& row, int64_t timeMs) {
  TJournalRowState state = TJournalRowState::Gone;
  switch (row.Status) {
    case TUpdateStatus::usModified: state = TJournalRowState::Modified; break;
    case TUpdateStatus::usInserted: state = TJournalRowState::Inserted; break;
    case TUpdateStatus::usDeleted: state = TJournalRowState::Deleted; break;
    case TUpdateStatus::usUnmodified: break;
  }
  // Optional because TCellValues holds a reference and cannot exist without a store; an absent
  // side reaches PutRow as null.
  std::optional<TCellValues> originals, values;
  if (row.Originals) originals.emplace(TCellValues{*row.Originals, row.OriginalRow});
  if (row.Values) values.emplace(TCellValues{*row.Values, row.ValueRow});
  PutRow(out, row.Row, state, timeMs, originals ? &*originals : nullptr, values ? &*values : nullptr);
}

// Read keeps the last id it meets, so appending an empty one cancels the id before it.
void TJournalCodec::AppendApplyId(TJournalSink& out, std::string_view applyId) {
  PutRecord(out, [applyId](TJournalSink& o) {
    PutU8(o, kApplyRecord);
    PutText(o, applyId);
  });
}

void TJournalCodec::AppendApplyId(std::string& out, std::string_view applyId) {
  TStringSink sink(out);
  AppendApplyId(sink, applyId);
}

}  // namespace ds
