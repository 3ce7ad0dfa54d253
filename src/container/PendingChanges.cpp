#include "container/PendingChanges.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cctype>
#include <cstdlib>

#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSource.h"

namespace ds {

namespace {

// The time of a change, for telling the user when it was made: the coarse clock is right to
// a few milliseconds and costs a seventh of the precise one (20 ns, a tenth of a Post's
// journal).
int64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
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

TUpdateStatus StatusOf(TJournalRowState s) {
  switch (s) {
    case TJournalRowState::Modified: return TUpdateStatus::usModified;
    case TJournalRowState::Inserted: return TUpdateStatus::usInserted;
    case TJournalRowState::Deleted: return TUpdateStatus::usDeleted;
    case TJournalRowState::Gone: break;
  }
  return TUpdateStatus::usUnmodified;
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
    const std::string bytes = TChangeJournal::ReadFile(path);
    if (bytes.empty()) {
      // A new journal is not synced: a power cut right after it was made can leave it empty.
      entry.Journal->Remove();
      return;
    }
    TJournalContent content = TJournalCodec::Read(bytes);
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

template <typename F>
void TPendingChanges::Written(TEntry& entry, F&& write) {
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
  const std::vector<uint32_t> rows = data.LoggedRows();
  if (rows.empty()) {
    entry.Journal->Remove();
    entry.TimeOf.clear();
    return;
  }
  TChangeJournal::MakeFolder(FFolder);
  // Each change keeps the time it was made: the open journal has it, or the restore did.
  const std::unordered_map<uint32_t, int64_t> times =
      entry.Journal->IsOpen() ? TJournalCodec::RowTimes(entry.Journal->Bytes()) : std::move(entry.TimeOf);
  entry.TimeOf.clear();
  TJournalBuffer bytes;
  TJournalCodec::AppendStart(bytes, HeaderOf(entry));
  const int64_t now = NowMs();
  for (const uint32_t row : rows) {
    const auto it = times.find(row);
    TJournalCodec::AppendRow(bytes, data.LoggedChangeView(row), it == times.end() ? now : it->second);
  }
  if (!data.PendingApplyId().empty()) TJournalCodec::AppendApplyId(bytes, data.PendingApplyId());
  entry.Journal->Rewrite(bytes.View());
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
    const TLoggedChangeView change = dataSet.LoggedChangeView(row);
    if (change.Status == TUpdateStatus::usUnmodified && dataSet.ChangeCount() == 0) {
      entry->Journal->Remove();
      return;
    }
    const int64_t now = NowMs();
    entry->Journal->Append([&](TJournalSink& out) { TJournalCodec::AppendRow(out, change, now); });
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
    entry->Journal->Append([&](TJournalSink& out) { TJournalCodec::AppendApplyId(out, dataSet.PendingApplyId()); });
  });
}

void TPendingChanges::LogChanged(TClientDataSet& dataSet) {
  TEntry* entry = EntryOf(dataSet);
  if (!entry || !FLoggedIn || FRestoring || entry->Kept || !entry->Journal) return;
  Written(*entry, [&] { WriteWhole(*entry); });
}

}  // namespace ds
