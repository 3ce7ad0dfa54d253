#include "container/PendingChanges.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstdlib>

#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSource.h"

namespace ds {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A stable name for a login: user, host and port may hold any character, a file name not.
std::string LoginTag(const std::string& user, const std::string& host, const std::string& port) {
  uint64_t h = 14695981039346656037ull;
  for (const std::string* part : {&user, &host, &port}) {
    for (const char c : *part) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    h = (h ^ 0xFFu) * 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

TJournalRowState StateOf(TUpdateStatus s) {
  switch (s) {
    case TUpdateStatus::usModified: return TJournalRowState::Modified;
    case TUpdateStatus::usInserted: return TJournalRowState::Inserted;
    case TUpdateStatus::usDeleted: return TJournalRowState::Deleted;
    case TUpdateStatus::usUnmodified: break;
  }
  return TJournalRowState::Gone;
}

TUpdateStatus StatusOf(TJournalRowState s) {
  switch (s) {
    case TJournalRowState::Modified: return TUpdateStatus::usModified;
    case TJournalRowState::Inserted: return TUpdateStatus::usInserted;
    case TJournalRowState::Deleted: return TUpdateStatus::usDeleted;
    case TJournalRowState::Gone: break;
  }
  return TUpdateStatus::usUnmodified;
}

TJournalRow RowOf(TLoggedChange change, int64_t timeMs) {
  TJournalRow row;
  row.Row = change.Row;
  row.State = StateOf(change.Status);
  row.TimeMs = timeMs;
  row.Originals = std::move(change.Originals);
  row.Values = std::move(change.Values);
  return row;
}

std::vector<std::pair<std::string, TFieldType>> FieldsOf(const TClientDataSet& dataSet) {
  std::vector<std::pair<std::string, TFieldType>> fields;
  for (const TField* f : dataSet.Fields()) fields.emplace_back(f->FieldName(), f->DataType());
  return fields;
}

}  // namespace

TPendingChanges::~TPendingChanges() { DetachAll(); }

std::string TPendingChanges::DefaultFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return std::string(data) + "/dsclient/pending";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/dsclient/pending";
}

void TPendingChanges::Attach(TClientDataSet& dataSet, std::string serverClass) {
  auto entry = std::make_unique<TEntry>();
  entry->DataSet = &dataSet;
  entry->ServerClass = std::move(serverClass);
  dataSet.SetChangeLogObserver(this);
  FEntries.push_back(std::move(entry));
}

void TPendingChanges::DetachAll() {
  for (auto& e : FEntries) {
    if (e->DataSet->ChangeLogObserver() == this) e->DataSet->SetChangeLogObserver(nullptr);
    if (e->Journal) e->Journal->Close();
  }
  FEntries.clear();
}

TPendingChanges::TEntry* TPendingChanges::EntryOf(const TClientDataSet& dataSet) {
  for (auto& e : FEntries)
    if (e->DataSet == &dataSet) return e.get();
  return nullptr;
}

std::string TPendingChanges::PathOf(const TEntry& entry) const {
  std::string name;
  for (const char c : entry.DataSet->Name()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return FFolder + "/" + LoginTag(FUser, FHost, FPort) + "-" + name + ".journal";
}

TJournalHeader TPendingChanges::HeaderOf(const TEntry& entry) const {
  TJournalHeader h;
  h.DataSet = entry.DataSet->Name();
  h.ServerClass = entry.ServerClass;
  h.Provider = entry.DataSet->ProviderName();
  h.User = FUser;
  h.Host = FHost;
  h.Port = FPort;
  h.Fields = FieldsOf(*entry.DataSet);
  return h;
}

// ---- the login and what it kept -------------------------------------------------------

TKeptChanges TPendingChanges::SetLogin(const std::string& user, const std::string& host, const std::string& port) {
  FUser = user;
  FHost = host;
  FPort = port;
  FLoggedIn = !FFolder.empty();
  TKeptChanges kept;
  for (auto& e : FEntries) {
    e->Journal.reset();
    e->Kept.reset();
    e->TimeOf.clear();
    if (FLoggedIn) ReadKept(*e, kept);
  }
  return kept;
}

void TPendingChanges::ReadKept(TEntry& entry, TKeptChanges& into) {
  entry.Journal = std::make_unique<TChangeJournal>(PathOf(entry));
  const std::string path = entry.Journal->Path();
  if (::access(path.c_str(), F_OK) != 0) return;
  try {
    TJournalContent content = TJournalCodec::Read(TChangeJournal::ReadFile(path));
    const TJournalHeader& h = content.Header;
    // The name only narrows the search: the header says whose the changes are.
    if (h.User != FUser || h.Host != FHost || h.Port != FPort || h.DataSet != entry.DataSet->Name() ||
        h.Provider != entry.DataSet->ProviderName() || h.ServerClass != entry.ServerClass) {
      into.Notes.push_back(SetAside(entry, "they belong to another login or dataset"));
      return;
    }
    if (content.Rows.empty()) {
      entry.Journal->Remove();
      return;
    }
    into.Count += static_cast<int>(content.Rows.size());
    into.LatestMs = std::max(into.LatestMs, content.LatestMs);
    entry.Kept = std::move(content);
  } catch (const EJournalUnreadable& e) {
    into.Notes.push_back(SetAside(entry, e.what()));
  } catch (const EInOutError& e) {
    into.Notes.push_back("The kept changes of " + entry.DataSet->Name() + " cannot be read: " + e.what());
  }
}

std::string TPendingChanges::SetAside(TEntry& entry, const std::string& why) {
  const std::string path = entry.Journal->Path();
  entry.Journal->Close();
  entry.Kept.reset();
  try {
    const std::string aside = TChangeJournal::SetAside(path);
    return "The kept changes of " + entry.DataSet->Name() + " were not used (" + why + "); the file was set aside as " +
           aside + ".";
  } catch (const EInOutError& e) {
    return "The kept changes of " + entry.DataSet->Name() + " were not used (" + why + "), and " + e.what() + ".";
  }
}

std::vector<std::string> TPendingChanges::Restore() {
  std::vector<std::string> notes;
  for (auto& e : FEntries) {
    if (!e->Kept) continue;
    try {
      RestoreEntry(*e);
    } catch (const std::exception& x) {
      notes.push_back(SetAside(*e, std::string("they could not be put back: ") + x.what()));
    }
    e->Kept.reset();
  }
  return notes;
}

void TPendingChanges::RestoreEntry(TEntry& entry) {
  TClientDataSet& data = *entry.DataSet;
  if (!data.Active()) {
    // A detail opens after its master, as its page would open them.
    if (TDataSource* master = data.MasterSource())
      if (master->DataSet() && !master->DataSet()->Active()) master->DataSet()->Open();
    data.Open();
  }
  if (entry.Kept->Header.Fields != FieldsOf(data)) {
    throw EDatabaseError("the server's fields of " + data.Name() + " are not those they were made on");
  }
  std::vector<TLoggedChange> changes;
  changes.reserve(entry.Kept->Rows.size());
  for (TJournalRow& r : entry.Kept->Rows) {
    changes.push_back({r.Row, StatusOf(r.State), std::move(r.Originals), std::move(r.Values)});
  }
  FRestoring = true;
  std::vector<uint32_t> rows;
  try {
    rows = data.RestoreChanges(changes);
    // The log is as that apply sent it: the next apply first asks what became of it.
    if (!entry.Kept->ApplyId.empty()) data.RestorePendingApplyId(entry.Kept->ApplyId);
  } catch (...) {
    FRestoring = false;
    throw;
  }
  FRestoring = false;
  // Each change keeps the time it was made; the file is made anew for this session's rows.
  for (size_t i = 0; i < rows.size() && i < entry.Kept->Rows.size(); ++i) {
    entry.TimeOf[rows[i]] = entry.Kept->Rows[i].TimeMs;
  }
  entry.Kept.reset();
  LogChanged(data);
}

void TPendingChanges::Discard() {
  for (auto& e : FEntries) {
    if (!e->Kept) continue;
    e->Kept.reset();
    try {
      e->Journal->Remove();
    } catch (const EInOutError& x) {
      if (OnWriteError) OnWriteError(x.what());
    }
  }
}

// ---- keeping the log --------------------------------------------------------------------

void TPendingChanges::Written(TEntry& entry, const std::function<void()>& write) {
  try {
    write();
    entry.Broken = false;
  } catch (const std::exception& e) {
    const bool first = !entry.Broken;
    entry.Broken = true;
    if (first && OnWriteError) {
      OnWriteError("The unapplied changes of " + entry.DataSet->Name() + " cannot be kept on disk: " + e.what());
    }
  }
}

void TPendingChanges::WriteWhole(TEntry& entry) {
  TClientDataSet& data = *entry.DataSet;
  const std::vector<TLoggedChange> changes = data.LoggedChanges();
  if (changes.empty()) {
    entry.Journal->Remove();
    entry.TimeOf.clear();
    return;
  }
  TChangeJournal::MakeFolder(FFolder);
  std::string bytes;
  TJournalCodec::AppendStart(bytes, HeaderOf(entry));
  std::unordered_map<uint32_t, int64_t> times;
  const int64_t now = NowMs();
  for (const TLoggedChange& c : changes) {
    const auto it = entry.TimeOf.find(c.Row);
    const int64_t at = it == entry.TimeOf.end() ? now : it->second;
    times[c.Row] = at;
    TJournalCodec::AppendRow(bytes, RowOf(c, at));
  }
  if (!data.PendingApplyId().empty()) TJournalCodec::AppendApplyId(bytes, data.PendingApplyId());
  entry.Journal->Rewrite(bytes);
  entry.TimeOf = std::move(times);
  entry.Appended = 0;
}

void TPendingChanges::RowChanged(TClientDataSet& dataSet, uint32_t row) {
  TEntry* entry = EntryOf(dataSet);
  if (!entry || !FLoggedIn || FRestoring || entry->Kept || !entry->Journal) return;
  Written(*entry, [&] {
    if (!entry->Journal->IsOpen() || entry->Broken) {
      WriteWhole(*entry);
      return;
    }
    TLoggedChange change = dataSet.LoggedChange(row);
    if (change.Status == TUpdateStatus::usUnmodified) {
      entry->TimeOf.erase(row);
      if (dataSet.ChangeCount() == 0) {
        entry->Journal->Remove();
        return;
      }
    } else {
      entry->TimeOf[row] = NowMs();
    }
    FBuffer.clear();
    TJournalCodec::AppendRow(FBuffer, RowOf(std::move(change), NowMs()));
    entry->Journal->Append(FBuffer);
    // A row edited over and over leaves many records behind: the file is made anew once
    // they far outnumber the log.
    if (++entry->Appended > 1024 && entry->Appended > 4 * static_cast<size_t>(dataSet.ChangeCount())) {
      WriteWhole(*entry);
    }
  });
}

void TPendingChanges::ApplySending(TClientDataSet& dataSet) {
  TEntry* entry = EntryOf(dataSet);
  if (!entry || !FLoggedIn || FRestoring || entry->Kept || !entry->Journal) return;
  // On disk before the request leaves: a client killed while it waits asks next time.
  Written(*entry, [&] {
    if (!entry->Journal->IsOpen() || entry->Broken) {
      WriteWhole(*entry);
      return;
    }
    FBuffer.clear();
    TJournalCodec::AppendApplyId(FBuffer, dataSet.PendingApplyId());
    entry->Journal->Append(FBuffer);
  });
}

void TPendingChanges::LogChanged(TClientDataSet& dataSet) {
  TEntry* entry = EntryOf(dataSet);
  if (!entry || !FLoggedIn || FRestoring || entry->Kept || !entry->Journal) return;
  Written(*entry, [&] { WriteWhole(*entry); });
}

}  // namespace ds
