#pragma once
// Unapplied changes kept on disk, so a crash of the client loses none: one journal per
// provider-fed dataset and login, in the user's data folder, offered again at the next login
// of the same user to the same server.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/ChangeJournal.h"
#include "platform/db/ChangeLogObserver.h"
#include "platform/db/JournalCodec.h"

namespace ds {

/// What an earlier session of the same login left unapplied.
struct TKeptChanges {
  int Count = 0;                    ///< changes kept, in all datasets
  int64_t LatestMs = 0;             ///< when the latest of them was made (ms since 1970, UTC)
  std::vector<std::string> Notes;   ///< one line for each file that was set aside
};

/// Keeps the change logs of the datasets attached to it in journals on disk.
class TPendingChanges : public IChangeLogObserver {
 public:
  TPendingChanges() = default;
  ~TPendingChanges() override;
  TPendingChanges(const TPendingChanges&) = delete;
  TPendingChanges& operator=(const TPendingChanges&) = delete;

  /// $XDG_DATA_HOME/dsclient/pending, or ~/.local/share/dsclient/pending without it.
  static std::string DefaultFolder();
  /// Where the journals live; empty (the default) keeps nothing on disk.
  void SetFolder(std::string folder) { FFolder = std::move(folder); }
  const std::string& Folder() const { return FFolder; }
  /// Watches a provider-fed dataset (borrowed) whose provider connection names serverClass.
  void Attach(TClientDataSet& dataSet, std::string serverClass);
  /// Stops watching every dataset; the journals stay as they are (for the next login).
  void DetachAll();

  /// The login whose changes are kept from now on; returns what the same login kept in an
  /// earlier session, which stays on disk untouched until Restore or Discard.
  TKeptChanges SetLogin(const std::string& user, const std::string& host, const std::string& port);
  /// Puts the kept changes back into their datasets' logs, opening the datasets that are
  /// closed; returns a line for each dataset that could not take them (its file set aside).
  std::vector<std::string> Restore();
  /// Removes the kept changes for good.
  void Discard();

  /// Told, once until a write succeeds again, when a change cannot be written to disk.
  std::function<void(const std::string&)> OnWriteError;

  void RowChanged(TClientDataSet& dataSet, uint32_t row) override;
  void LogChanged(TClientDataSet& dataSet) override;
  void ApplySending(TClientDataSet& dataSet) override;

 private:
  struct TEntry {
    TClientDataSet* DataSet = nullptr;
    std::string ServerClass;
    std::unique_ptr<TChangeJournal> Journal;
    bool Broken = false;                           // the file must be made whole again
    size_t Appended = 0;                           // records appended since it was made
    std::unordered_map<uint32_t, int64_t> TimeOf;  // restored rows -> when their change was made
    std::optional<TJournalContent> Kept;           // from an earlier session, not yet settled
  };
  TEntry* EntryOf(const TClientDataSet& dataSet);
  TJournalHeader HeaderOf(const TEntry& entry) const;
  std::string PathOf(const TEntry& entry) const;
  void ReadKept(TEntry& entry, TKeptChanges& into);
  void RestoreEntry(TEntry& entry);
  void WriteWhole(TEntry& entry);
  template <typename F>
  void Written(TEntry& entry, F&& write);
  std::string SetAside(TEntry& entry, const std::string& why);

  std::string FFolder;
  std::string FUser, FHost, FPort;
  bool FLoggedIn = false;
  bool FRestoring = false;
  std::vector<std::unique_ptr<TEntry>> FEntries;
};

}  // namespace ds
