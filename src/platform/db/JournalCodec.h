#pragma once
// The bytes of a change journal: a file header, then records each carrying its length and a
// checksum, so that a reader tells a record cut short by a crash (the journal ends before it)
// from a damaged one. Free of I/O: the file side is TChangeJournal.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/ChangeLogObserver.h"
#include "platform/db/FieldType.h"
#include "platform/db/Variant.h"
#include "platform/sys/Exceptions.h"

namespace ds {

/// A journal that cannot be read as ours: damaged, or of a format newer than this client's.
class EJournalUnreadable : public Exception {
 public:
  EJournalUnreadable(const std::string& message, bool newer) : Exception(message), FNewer(newer) {}
  const char* ClassName() const override { return "EJournalUnreadable"; }
  /// True when the file is of a newer format (written by a later client).
  bool Newer() const { return FNewer; }

 private:
  bool FNewer;
};

/// Who and what a journal belongs to; a journal is only ever used for the same of all.
struct TJournalHeader {
  std::string DataSet;      ///< the dataset's component name ("CDSJobs")
  std::string ServerClass;  ///< its provider connection's server class
  std::string Provider;     ///< its provider name
  std::string User;         ///< the user logged in
  std::string Host;         ///< the server's host, as typed at login
  std::string Port;         ///< the server's port, as typed at login
  std::vector<std::pair<std::string, TFieldType>> Fields;  ///< the dataset's fields, in order
  bool operator==(const TJournalHeader&) const = default;
};

/// State of one row in the change log; Gone: the row left the log (applied, undone, dropped).
enum class TJournalRowState : uint8_t { Gone = 0, Modified = 1, Inserted = 2, Deleted = 3 };

/// One row's change as the journal keeps it.
struct TJournalRow {
  uint32_t Row = 0;                       ///< the row's place in the writing session's store
  TJournalRowState State = TJournalRowState::Gone;
  int64_t TimeMs = 0;                     ///< when it was written (milliseconds since 1970, UTC)
  std::vector<TVariant> Originals;        ///< modified, deleted: every field as fetched
  std::vector<TVariant> Values;           ///< modified, inserted: every field as it is now
};

/// A journal read back: the latest state of each row still in the log, in order of entry.
struct TJournalContent {
  TJournalHeader Header;
  std::vector<TJournalRow> Rows;  ///< rows in the log (no Gone ones), in the order they entered
  std::string ApplyId;            ///< the id of an apply under way; empty when none
  int64_t LatestMs = 0;           ///< time of the latest row record
  bool CutShort = false;          ///< the last record was cut short (a crash while writing it)
  size_t End = 0;                 ///< bytes up to the end of the last whole record
};

/// Where journal bytes are encoded: one run of bytes that its owner lengthens on demand (a
/// string, or the mapped file itself), so a record is written in place, never copied.
class TJournalSink {
 public:
  /// Bytes written so far.
  size_t Size() const { return FSize; }
  /// Where byte at is (valid until the next Room).
  char* At(size_t at) { return FData + at; }
  /// Room for n more bytes after Size(); returns where they go (Advance then counts them).
  char* Room(size_t n) {
    if (FCapacity - FSize < n) Grow(FSize + n);
    return FData + FSize;
  }
  void Advance(size_t n) { FSize += n; }
  void Put(const void* bytes, size_t n) {
    std::memcpy(Room(n), bytes, n);
    FSize += n;
  }

 protected:
  ~TJournalSink() = default;
  /// Makes FCapacity at least size (FData may move); raises when it cannot.
  virtual void Grow(size_t size) = 0;
  char* FData = nullptr;
  size_t FSize = 0;
  size_t FCapacity = 0;
};

/// A sink holding its bytes itself; kept between records, it allocates only to grow.
class TJournalBuffer final : public TJournalSink {
 public:
  TJournalBuffer() = default;
  TJournalBuffer(const TJournalBuffer&) = delete;
  TJournalBuffer& operator=(const TJournalBuffer&) = delete;
  std::string_view View() const { return {FData, FSize}; }
  void Clear() { FSize = 0; }

 private:
  void Grow(size_t size) override;
  std::string FBytes;
};

/// Encoding and decoding of journal bytes.
class TJournalCodec {
 public:
  /// The format this client writes; a file of a higher one is refused as newer. Format 1
  /// (fixed-width numbers, no tail) is still read.
  static constexpr uint32_t kVersion = 2;
  /// Largest record accepted (a row of a few long texts is a few KiB).
  static constexpr uint32_t kMaxRecord = 64u << 20;

  /// The file's first bytes: the magic, the version and the header record.
  static void AppendStart(std::string& out, const TJournalHeader& header);
  static void AppendStart(TJournalSink& out, const TJournalHeader& header);
  /// A record of one row's state.
  static void AppendRow(std::string& out, const TJournalRow& row);
  static void AppendRow(TJournalSink& out, const TJournalRow& row);
  /// The same, read from where the dataset holds the row (no value is copied).
  static void AppendRow(TJournalSink& out, const TLoggedChangeView& row, int64_t timeMs);
  /// A record of the apply under way (empty id: none any more).
  static void AppendApplyId(std::string& out, std::string_view applyId);
  static void AppendApplyId(TJournalSink& out, std::string_view applyId);
  /// Reads a whole journal; EJournalUnreadable when it is not one, damaged or newer.
  static TJournalContent Read(std::string_view bytes);
  /// When the change of each row still in the log was made, read from the row records only
  /// (for writing the journal anew); EJournalUnreadable as Read.
  static std::unordered_map<uint32_t, int64_t> RowTimes(std::string_view bytes);
  /// CRC-32C of bytes (by the processor where it can).
  static uint32_t Crc32(std::string_view bytes);
  /// The same by table only: Crc32 must equal it on every input.
  static uint32_t Crc32Portable(std::string_view bytes);
};

}  // namespace ds
