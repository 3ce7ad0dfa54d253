#include "platform/db/JournalCodec.h"

#include <endian.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "platform/db/JournalFormat.h"
#include "platform/db/RecordStore.h"

// Reading a journal back: every record checked (its checksum, its length, its values) before
// any of it is believed.

namespace ds {

namespace {

using namespace journal;

// ---- reading -----------------------------------------------------------------------------

[[noreturn]] void Damaged(const std::string& why) { throw EJournalUnreadable("the file is damaged (" + why + ")", false); }

// Reads one record's payload; every read is checked against its end. Numbers are fixed-width
// little-endian in format 1, LEB128 from format 2 on.
class TReader {
 public:
  TReader(std::string_view bytes, uint32_t version) : FBytes(bytes), FCompact(version >= 2) {}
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
  uint64_t Number() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t b = U8();
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    Damaged("a number too long");
  }
  int64_t Signed() {
    const uint64_t v = Number();
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
  }
  // A count, length or row: u32 in format 1.
  uint32_t Count() {
    if (!FCompact) return U32();
    const uint64_t v = Number();
    if (v > UINT32_MAX) Damaged("a count too large");
    return static_cast<uint32_t>(v);
  }
  int32_t Int32() {
    if (!FCompact) return static_cast<int32_t>(U32());
    const int64_t v = Signed();
    if (v < INT32_MIN || v > INT32_MAX) Damaged("an integer too large");
    return static_cast<int32_t>(v);
  }
  int64_t Int64() { return FCompact ? Signed() : static_cast<int64_t>(U64()); }
  double Double() {
    const uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  std::string Text() {
    const uint32_t n = Count();
    Need(n);
    std::string s(FBytes.substr(FAt, n));
    FAt += n;
    return s;
  }
  TVariant Value(uint8_t kind) {
    switch (kind) {
      case tEmpty: return TVariant();
      case tNull: return TVariant::Null();
      case tInt32: return TVariant(Int32());
      case tInt64: return TVariant(Int64());
      case tDouble: return TVariant(Double());
      case tBool: return TVariant(U8() != 0);
      case tText: return TVariant(Text());
      case tDate: return TVariant::FromDateTime(Double());
      default: Damaged("a value of an unknown kind");
    }
  }
  // A row's values: none, or one per field; originals (when given, of the same width) are
  // what tSame stands for.
  std::vector<TVariant> Values(size_t fields, const std::vector<TVariant>* originals = nullptr) {
    const uint32_t n = Count();
    if (n != 0 && n != fields) Damaged("a row of another width");
    std::vector<TVariant> values;
    values.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t kind = U8();
      if (kind == tSame && FCompact && originals && originals->size() == n) {
        values.push_back((*originals)[i]);
      } else {
        values.push_back(Value(kind));
      }
    }
    return values;
  }

 private:
  void Need(size_t n) const {
    if (FBytes.size() - FAt < n) Damaged("a record shorter than its contents");
  }
  std::string_view FBytes;
  size_t FAt = 0;
  bool FCompact;
};

TJournalHeader ReadHeader(TReader& r) {
  TJournalHeader h;
  h.DataSet = r.Text();
  h.ServerClass = r.Text();
  h.Provider = r.Text();
  h.User = r.Text();
  h.Host = r.Text();
  h.Port = r.Text();
  const uint32_t n = r.Count();
  if (n > 4096) Damaged("too many fields");
  for (uint32_t i = 0; i < n; ++i) {
    std::string name = r.Text();
    const uint32_t type = r.Count();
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

namespace {

// The format of a journal's start; EJournalUnreadable when it is none of ours.
uint32_t VersionOf(std::string_view bytes) {
  // The start is written whole before the file gets its name, so a short one is damage.
  if (bytes.size() < kMagic.size() + 4 || bytes.substr(0, kMagic.size()) != kMagic) Damaged("not a journal");
  TReader start(bytes.substr(kMagic.size(), 4), 1);
  const uint32_t version = start.U32();
  if (version > TJournalCodec::kVersion) {
    throw EJournalUnreadable("it was written by a newer client (format " + std::to_string(version) + ")", true);
  }
  if (version == 0) Damaged("format 0");
  return version;
}

// Calls each(payload) for every whole record after the start, in order; returns where the
// last whole one ends, and whether a record was cut short after it.
template <typename F>
size_t ForEachRecord(std::string_view bytes, uint32_t version, bool& cutShort, F&& each) {
  size_t at = kMagic.size() + 4;
  cutShort = false;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) {
      cutShort = true;
      break;
    }
    TReader frame(bytes.substr(at, 8), 1);
    const uint32_t length = frame.U32();
    const uint32_t crc = frame.U32();
    // From format 2 the file is grown ahead of its records and the tail is zeros: a frame
    // of no length ends the journal. What follows is zeros, or the part of a record whose
    // length was not stored yet when the writer stopped (its checksum may be).
    if (version >= 2 && length == 0) {
      cutShort = bytes.substr(at + 4).find_first_not_of('\0') != std::string_view::npos;
      break;
    }
    if (length > TJournalCodec::kMaxRecord) Damaged("a record too large");
    if (bytes.size() - at - 8 < length) {
      cutShort = true;  // the crash came while this record was being written
      break;
    }
    const std::string_view payload = bytes.substr(at + 8, length);
    if (TJournalCodec::Crc32(payload) != crc) Damaged("a checksum does not match");
    at += 8 + length;
    each(payload);
  }
  return at;
}

}  // namespace

TJournalContent TJournalCodec::Read(std::string_view bytes) {
  const uint32_t version = VersionOf(bytes);
  TJournalContent content;
  TRowStates rows;
  bool haveHeader = false;
  content.End = ForEachRecord(bytes, version, content.CutShort, [&](std::string_view payload) {
    TReader r(payload, version);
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
        row.Row = r.Count();
        const uint8_t state = r.U8();
        if (state > static_cast<uint8_t>(TJournalRowState::Deleted)) Damaged("a row of an unknown state");
        row.State = static_cast<TJournalRowState>(state);
        row.TimeMs = r.Int64();
        row.Originals = r.Values(content.Header.Fields.size());
        row.Values = r.Values(content.Header.Fields.size(), &row.Originals);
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
  });
  if (!haveHeader) Damaged("no header");
  content.Rows = rows.Take();
  return content;
}

std::unordered_map<uint32_t, int64_t> TJournalCodec::RowTimes(std::string_view bytes) {
  const uint32_t version = VersionOf(bytes);
  std::unordered_map<uint32_t, int64_t> times;
  bool cutShort = false;
  ForEachRecord(bytes, version, cutShort, [&](std::string_view payload) {
    TReader r(payload, version);
    if (r.U8() != kRowRecord) return;
    const uint32_t row = r.Count();
    const uint8_t state = r.U8();
    const int64_t timeMs = r.Int64();
    if (state == static_cast<uint8_t>(TJournalRowState::Gone)) {
      times.erase(row);
    } else {
      times[row] = timeMs;
    }
  });
  return times;
}

}  // namespace ds
