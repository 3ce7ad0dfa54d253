#pragma once
// The store's role for backups: a copy of the live database that a server can serve.
#include <filesystem>
#include <functional>

namespace ds::server {

/// Called after each backup step with the pages copied so far and the pages in all.
/// An exception from it stops the backup.
using TBackupStepFn = std::function<void(int pagesDone, int pagesTotal)>;

/// What a backup copies from.
class IBackupSource {
 public:
  virtual ~IBackupSource() = default;

  /// Copies the live database into a new file at target (an SQLite database that a server
  /// can serve), pagesPerStep pages (or rows) at a time, letting other sessions work
  /// meanwhile. A failed backup leaves no file behind.
  virtual void Backup(const std::filesystem::path& target, int pagesPerStep, const TBackupStepFn& onStep) = 0;
};

}  // namespace ds::server
