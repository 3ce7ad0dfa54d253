#pragma once
// One change journal on disk: made whole (written beside, renamed over), then grown a record
// at a time through a shared mapping of the file, so a crash at any byte leaves the old or
// the new state. A store into the mapping is in the system's page cache at once, as a write
// would be, without a call into the system per record.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/db/JournalCodec.h"

namespace ds {

/// A journal file: its path, and while it is open for appending, its descriptor and mapping.
class TChangeJournal final : public TJournalSink {
 public:
  /// The file is grown ahead of its records, by a quarter of what it holds, at least firstStep
  /// and at most maxStep bytes at a time (tests choose small steps to grow it often).
  explicit TChangeJournal(std::string path, size_t firstStep = 64 << 10, size_t maxStep = 4 << 20)
      : FPath(std::move(path)), FFirstStep(firstStep), FMaxStep(std::max(firstStep, maxStep)) {}
  ~TChangeJournal();
  TChangeJournal(const TChangeJournal&) = delete;
  TChangeJournal& operator=(const TChangeJournal&) = delete;

  /// Where the file is.
  const std::string& Path() const { return FPath; }
  /// True while open for appending (after Rewrite, until Remove or Close).
  bool IsOpen() const { return FFd >= 0; }
  /// The journal's bytes while it is open (its records, without the tail grown ahead).
  std::string_view Bytes() const { return {FData, FSize}; }
  /// Makes bytes the whole file (mode 0600) and keeps it open for appending; EInOutError.
  /// A file replaced is synced first, so even a power cut leaves the old one or the new;
  /// a new file is not (like the records appended later, it survives a crash of the
  /// client, not a power cut).
  void Rewrite(std::string_view bytes);
  /// Appends what write puts into the sink (whole records). EInOutError (the disk is full),
  /// after which nothing of it counts and the file is closed: it must be made whole again.
  template <typename F>
  void Append(F&& write) {
    if (FFd < 0) RaiseError("write", "it is not open");
    const size_t start = FSize;
    try {
      write(static_cast<TJournalSink&>(*this));
    } catch (...) {
      FSize = start;
      Close();
      throw;
    }
  }
  /// Closes and removes the file; no error when it is not there.
  void Remove();
  /// Closes the file, leaving it where it is, cut to its records.
  void Close();

  /// The whole file; EInOutError when it cannot be read.
  static std::string ReadFile(const std::string& path);
  /// Renames the file aside, beside itself, so it is never read again as a journal; returns
  /// its new path. EInOutError.
  static std::string SetAside(const std::string& path);
  /// Makes the folder and its missing parents; the folder itself gets mode 0700. EInOutError.
  static void MakeFolder(const std::string& folder);

 private:
  void Grow(size_t size) override;
  void Map(size_t length);
  void Unmap();
  [[noreturn]] void RaiseError(const std::string& what, const std::string& why) const;

  std::string FPath;
  size_t FFirstStep, FMaxStep;
  int FFd = -1;
  size_t FMapped = 0;  // length of the mapping (address space; the file may be shorter)
};

}  // namespace ds
