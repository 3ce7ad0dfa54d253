#include "platform/db/JournalCodec.h"

#include <array>
#include <cstring>

namespace ds {

namespace {

constexpr std::string_view kMagic{"DSPENDJ\n", 8};
enum : uint8_t { kHeaderRecord = 'H', kRowRecord = 'R', kApplyRecord = 'A' };
enum : uint8_t { tEmpty, tNull, tInt32, tInt64, tDouble, tBool, tText, tDate };

void PutU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutText(std::string& out, std::string_view s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out.append(s);
}
void PutDouble(std::string& out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  PutU64(out, bits);
}

void PutValue(std::string& out, const TVariant& v) {
  switch (v.VarType()) {
    case TVarType::varEmpty: PutU8(out, tEmpty); return;
    case TVarType::varNull: PutU8(out, tNull); return;
    case TVarType::varInteger: PutU8(out, tInt32); PutU32(out, static_cast<uint32_t>(v.AsInteger())); return;
    case TVarType::varInt64: PutU8(out, tInt64); PutU64(out, static_cast<uint64_t>(v.AsInt64())); return;
    case TVarType::varDouble: PutU8(out, tDouble); PutDouble(out, v.AsFloat()); return;
    case TVarType::varBoolean: PutU8(out, tBool); PutU8(out, v.AsBoolean() ? 1 : 0); return;
    case TVarType::varString: PutU8(out, tText); PutText(out, v.AsString()); return;
    case TVarType::varDate: PutU8(out, tDate); PutDouble(out, v.AsDateTime()); return;
  }
}

void PutValues(std::string& out, const std::vector<TVariant>& values) {
  PutU32(out, static_cast<uint32_t>(values.size()));
  for (const TVariant& v : values) PutValue(out, v);
}

void SetU32At(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Frames a record: its length, its checksum, then the payload written by body in place.
template <typename F>
void PutRecord(std::string& out, F&& body) {
  const size_t at = out.size();
  out.append(8, '\0');
  body(out);
  const std::string_view payload(out.data() + at + 8, out.size() - at - 8);
  const uint32_t crc = TJournalCodec::Crc32(payload);
  SetU32At(out, at, static_cast<uint32_t>(payload.size()));
  SetU32At(out, at + 4, crc);
}

[[noreturn]] void Damaged(const std::string& why) { throw EJournalUnreadable("the file is damaged (" + why + ")", false); }

// Reads one record's payload; every read is checked against its end.
class TReader {
 public:
  explicit TReader(std::string_view bytes) : FBytes(bytes) {}
  bool AtEnd() const { return FAt == FBytes.size(); }
  uint8_t U8() {
    Need(1);
    return static_cast<uint8_t>(FBytes[FAt++]);
  }
  uint32_t U32() {
    Need(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(FBytes[FAt++])) << (8 * i);
    return v;
  }
  uint64_t U64() {
    Need(8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(FBytes[FAt++])) << (8 * i);
    return v;
  }
  double Double() {
    const uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  std::string Text() {
    const uint32_t n = U32();
    Need(n);
    std::string s(FBytes.substr(FAt, n));
    FAt += n;
    return s;
  }
  TVariant Value() {
    switch (U8()) {
      case tEmpty: return TVariant();
      case tNull: return TVariant::Null();
      case tInt32: return TVariant(static_cast<int32_t>(U32()));
      case tInt64: return TVariant(static_cast<int64_t>(U64()));
      case tDouble: return TVariant(Double());
      case tBool: return TVariant(U8() != 0);
      case tText: return TVariant(Text());
      case tDate: return TVariant::FromDateTime(Double());
      default: Damaged("a value of an unknown kind");
    }
  }
  std::vector<TVariant> Values(size_t fields) {
    const uint32_t n = U32();
    if (n != 0 && n != fields) Damaged("a row of another width");
    std::vector<TVariant> values;
    values.reserve(n);
    for (uint32_t i = 0; i < n; ++i) values.push_back(Value());
    return values;
  }

 private:
  void Need(size_t n) const {
    if (FBytes.size() - FAt < n) Damaged("a record shorter than its contents");
  }
  std::string_view FBytes;
  size_t FAt = 0;
};

TJournalHeader ReadHeader(TReader& r) {
  TJournalHeader h;
  h.DataSet = r.Text();
  h.ServerClass = r.Text();
  h.Provider = r.Text();
  h.User = r.Text();
  h.Host = r.Text();
  h.Port = r.Text();
  const uint32_t n = r.U32();
  if (n > 4096) Damaged("too many fields");
  for (uint32_t i = 0; i < n; ++i) {
    std::string name = r.Text();
    const uint32_t type = r.U32();
    if (!IsSupportedFieldType(static_cast<TFieldType>(type))) Damaged("a field of an unknown type");
    h.Fields.emplace_back(std::move(name), static_cast<TFieldType>(type));
  }
  return h;
}

// The latest state of each row, in the order rows first entered the log.
class TRowStates {
 public:
  void Put(TJournalRow row) {
    auto it = FIndex.find(row.Row);
    if (row.State == TJournalRowState::Gone) {
      if (it != FIndex.end()) {
        FRows[it->second].State = TJournalRowState::Gone;
        FIndex.erase(it);
      }
      return;
    }
    if (it != FIndex.end()) {
      FRows[it->second] = std::move(row);
      return;
    }
    FIndex[row.Row] = FRows.size();
    FRows.push_back(std::move(row));
  }
  std::vector<TJournalRow> Take() {
    std::vector<TJournalRow> rows;
    for (TJournalRow& r : FRows)
      if (r.State != TJournalRowState::Gone) rows.push_back(std::move(r));
    return rows;
  }

 private:
  std::vector<TJournalRow> FRows;
  std::unordered_map<uint32_t, size_t> FIndex;
};

}  // namespace

// CRC-32C (Castagnoli): the processor computes it where it can (SSE 4.2), a table elsewhere;
// both give the same value.
namespace {

uint32_t Crc32cTable(uint32_t crc, std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (const char ch : bytes) crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t Crc32cHardware(uint32_t crc, std::string_view bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  uint64_t c = crc;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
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
  static const bool hardware = __builtin_cpu_supports("sse4.2");
  if (hardware) return Crc32cHardware(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
#endif
  return Crc32cTable(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
}

uint32_t TJournalCodec::Crc32Portable(std::string_view bytes) { return Crc32cTable(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu; }

void TJournalCodec::AppendStart(std::string& out, const TJournalHeader& header) {
  out.append(kMagic);
  PutU32(out, kVersion);
  PutRecord(out, [&header](std::string& o) {
    PutU8(o, kHeaderRecord);
    for (const std::string* s : {&header.DataSet, &header.ServerClass, &header.Provider, &header.User,
                                 &header.Host, &header.Port}) {
      PutText(o, *s);
    }
    PutU32(o, static_cast<uint32_t>(header.Fields.size()));
    for (const auto& [name, type] : header.Fields) {
      PutText(o, name);
      PutU32(o, static_cast<uint32_t>(type));
    }
  });
}

void TJournalCodec::AppendRow(std::string& out, const TJournalRow& row) {
  PutRecord(out, [&row](std::string& o) {
    PutU8(o, kRowRecord);
    PutU32(o, row.Row);
    PutU8(o, static_cast<uint8_t>(row.State));
    PutU64(o, static_cast<uint64_t>(row.TimeMs));
    PutValues(o, row.Originals);
    PutValues(o, row.Values);
  });
}

void TJournalCodec::AppendApplyId(std::string& out, std::string_view applyId) {
  PutRecord(out, [applyId](std::string& o) {
    PutU8(o, kApplyRecord);
    PutText(o, applyId);
  });
}

TJournalContent TJournalCodec::Read(std::string_view bytes) {
  // The start is written whole before the file gets its name, so a short one is damage.
  if (bytes.size() < kMagic.size() + 4 || bytes.substr(0, kMagic.size()) != kMagic) Damaged("not a journal");
  TReader start(bytes.substr(kMagic.size(), 4));
  const uint32_t version = start.U32();
  if (version > kVersion) {
    throw EJournalUnreadable("it was written by a newer client (format " + std::to_string(version) + ")", true);
  }
  if (version == 0) Damaged("format 0");
  TJournalContent content;
  TRowStates rows;
  bool haveHeader = false;
  size_t at = kMagic.size() + 4;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) {
      content.CutShort = true;
      break;
    }
    TReader frame(bytes.substr(at, 8));
    const uint32_t length = frame.U32();
    const uint32_t crc = frame.U32();
    if (length > kMaxRecord) Damaged("a record too large");
    if (bytes.size() - at - 8 < length) {
      content.CutShort = true;  // the crash came while this record was being written
      break;
    }
    const std::string_view payload = bytes.substr(at + 8, length);
    if (Crc32(payload) != crc) Damaged("a checksum does not match");
    at += 8 + length;
    TReader r(payload);
    const uint8_t kind = r.U8();
    if (!haveHeader && kind != kHeaderRecord) Damaged("no header");
    switch (kind) {
      case kHeaderRecord:
        if (haveHeader) Damaged("a second header");
        content.Header = ReadHeader(r);
        haveHeader = true;
        break;
      case kRowRecord: {
        TJournalRow row;
        row.Row = r.U32();
        const uint8_t state = r.U8();
        if (state > static_cast<uint8_t>(TJournalRowState::Deleted)) Damaged("a row of an unknown state");
        row.State = static_cast<TJournalRowState>(state);
        row.TimeMs = static_cast<int64_t>(r.U64());
        row.Originals = r.Values(content.Header.Fields.size());
        row.Values = r.Values(content.Header.Fields.size());
        const bool needOriginals = row.State == TJournalRowState::Modified || row.State == TJournalRowState::Deleted;
        const bool needValues = row.State == TJournalRowState::Modified || row.State == TJournalRowState::Inserted;
        if ((needOriginals && row.Originals.empty()) || (needValues && row.Values.empty())) {
          Damaged("a row without its values");
        }
        content.LatestMs = std::max(content.LatestMs, row.TimeMs);
        rows.Put(std::move(row));
        break;
      }
      case kApplyRecord:
        content.ApplyId = r.Text();
        break;
      default:
        Damaged("a record of an unknown kind");
    }
    if (!r.AtEnd()) Damaged("a record longer than its contents");
  }
  if (!haveHeader) Damaged("no header");
  content.Rows = rows.Take();
  return content;
}

}  // namespace ds
