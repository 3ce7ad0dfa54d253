#pragma once
// One change journal on disk: made whole (written beside, synced, renamed over), then grown a
// record at a time with one write each, so a crash at any byte leaves the old or the new state.
#include <string>
#include <string_view>

namespace ds {

/// A journal file: its path, and while it is open for appending, its descriptor.
class TChangeJournal {
 public:
  explicit TChangeJournal(std::string path) : FPath(std::move(path)) {}
  ~TChangeJournal();
  TChangeJournal(const TChangeJournal&) = delete;
  TChangeJournal& operator=(const TChangeJournal&) = delete;

  /// Where the file is.
  const std::string& Path() const { return FPath; }
  /// True while open for appending (after Rewrite, until Remove).
  bool IsOpen() const { return FFd >= 0; }
  /// Bytes in the file, as this object wrote them.
  size_t Size() const { return FSize; }
  /// Makes bytes the whole file (mode 0600) and keeps it open for appending; EInOutError.
  void Rewrite(std::string_view bytes);
  /// Appends bytes (whole records) with one write; EInOutError, after which the file must be
  /// made whole again by Rewrite.
  void Append(std::string_view bytes);
  /// Closes and removes the file; no error when it is not there.
  void Remove();
  /// Closes the file, leaving it where it is.
  void Close();

  /// The whole file; EInOutError when it cannot be read.
  static std::string ReadFile(const std::string& path);
  /// Renames the file aside, beside itself, so it is never read again as a journal; returns
  /// its new path. EInOutError.
  static std::string SetAside(const std::string& path);
  /// Makes the folder and its missing parents; the folder itself gets mode 0700. EInOutError.
  static void MakeFolder(const std::string& folder);

 private:
  std::string FPath;
  int FFd = -1;
  size_t FSize = 0;
};

}  // namespace ds
