/*
 * Fills a dataset's record store and view from data packets. Opening binds the fields before
 * storage is created and the first packet loaded; later requests continue at the row offset in
 * FFetched until FAllFetched is set. Provider packets are matched to fields by name, appended ones
 * by position, and both then go through LoadPacket, which keeps FView in step with the stored
 * rows.
 */
#include "platform/db/ClientDataSet.h"

#include <numeric>

#include "platform/db/ChangeLog.h"
#include "platform/db/NameCompare.h"
#include "platform/db/PacketLoader.h"
#include "platform/db/RecordStore.h"
#include "platform/sys/StrUtils.h"

// The client dataset's rows from its provider: the first packet at open, the fields bound
// to its columns, and the packets that follow on demand or appended by the caller.

namespace ds {

namespace {

// Field types a persistent field accepts from the server.
bool SameKind(TFieldType fieldType, TFieldType columnType) {
  if (fieldType == columnType) return true;
  // Widening only: a smallint column fits an integer field, but an integer column is refused for a
  // smallint field.
  return (fieldType == ftInteger && columnType == ftSmallint);
}

}  // namespace

void TClientDataSet::OpenFromProvider() {
  IAppServer& server = Server();
  std::unique_ptr<TDataPacket> packet = server.AS_GetRecords(FProviderName, FPacketSize, grMetaData, FParams, 0);
  if (!packet) DatabaseError("Missing data provider or data packet");
  // Read before BindFields adds any fields, so that a failed open removes only fields it created
  // itself and leaves persistent ones in place.
  const bool created = Fields().Count() == 0;
  try {
    BindFields(packet->Columns());
    CreateStorage();
    FFromProvider = true;
    const int got = LoadPacket(*packet, MapColumns(packet->Columns()));
    FFetched = got;
    // A short packet marks the end. With a packet size of 50, 49 rows finish the fetch, while
    // exactly 50 leave it open and a later request that brings none closes it.
    FAllFetched = FPacketSize <= 0 || got < FPacketSize;
    if (FAllFetched) {
      // Every row is in: what the buffers grew beyond them is held for nothing.
      FStore->ReleaseSlack();
      // Reallocates only when more than an eighth is spare: 800 rows shrink from a capacity above
      // 900.
      if (FView.capacity() > FView.size() + FView.size() / 8) FView.shrink_to_fit();
    }
  } catch (...) {
    if (created) Fields().Clear();
    FStore.reset();
    FLog.reset();
    FView.clear();
    FFromProvider = false;
    throw;
  }
}

void TClientDataSet::BindFields(const std::vector<TColumnMeta>& columns) {
  if (Fields().Count() == 0) {
    SetDefaultFields(true);
    FieldDefs().Clear();
    for (const TColumnMeta& c : columns) {
      if (!IsSupportedFieldType(c.DataType)) {
        throw EDatabaseError(FormatS("Field '%s' is of an unknown type", {c.Name}));
      }
      auto f = CreateFieldOfType(c.DataType, c.Size);
      f->SetFieldName(c.Name);
      f->SetRequired(c.Required);
      f->SetProviderFlags(c.ProviderFlags);
      Fields().Add(std::move(f));
      TFieldDef def{c.Name, c.DataType, c.Size, c.Required, c.ProviderFlags};
      FieldDefs().Add(def);
    }
    return;
  }
  SetDefaultFields(false);
  // With persistent fields, each one must find a column by name; columns without a field are
  // simply left unread.
  for (TField* f : Fields()) {
    const auto it = std::find_if(columns.begin(), columns.end(),
                                 [f](const TColumnMeta& c) { return SameName(c.Name, f->FieldName()); });
    if (it == columns.end()) throw EDatabaseError(FormatS("Field '%s' not found", {f->DisplayLabel()}));
    CheckPersistentField(*f, *it);
  }
}

void TClientDataSet::CheckPersistentField(TField& field, const TColumnMeta& column) const {
  if (!SameKind(field.DataType(), column.DataType)) {
    throw EDatabaseError(FormatS("Type mismatch for field '%s', expecting: %s actual: %s",
                                 {field.DisplayLabel(), FieldTypeName(field.DataType()),
                                  FieldTypeName(column.DataType)}));
  }
  const bool text = field.DataType() == ftString || field.DataType() == ftWideString;
  // Sizes are only narrowed: a field of 50 over a column of 20 becomes 20, a field of 10 stays 10.
  // A column size of 0 changes nothing.
  if (text && column.Size > 0 && column.Size < field.Size()) field.SetSize(column.Size);
}

// Entry i of the result is the column that feeds field i, so packet columns may come in any order.
// The first column with a matching name wins.
std::vector<int> TClientDataSet::MapColumns(const std::vector<TColumnMeta>& columns) const {
  std::vector<int> map;
  for (const TField* f : Fields()) {
    int found = -1;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (SameName(columns[i].Name, f->FieldName())) {
        found = static_cast<int>(i);
        break;
      }
    }
    if (found < 0) throw EDatabaseError(FormatS("Field '%s' not found", {f->DisplayLabel()}));
    if (!SameKind(f->DataType(), columns[static_cast<size_t>(found)].DataType)) {
      throw EDatabaseError(FormatS("Type mismatch for field '%s', expecting: %s actual: %s",
                                   {f->DisplayLabel(), FieldTypeName(f->DataType()),
                                    FieldTypeName(columns[static_cast<size_t>(found)].DataType)}));
    }
    map.push_back(found);
  }
  return map;
}

// Appends every remaining row; rows read before a failure stay.
int TClientDataSet::LoadPacket(TDataPacket& packet, const std::vector<int>& columnOfField) {
  TPacketLoader loader(*FStore, Fields(), columnOfField, packet);
  // Without index, filter or FShowNone, view order is storage order, so new row numbers are just
  // added at the end. Otherwise the view is rebuilt once, after the last block.
  const bool plain = FIndexFields.empty() && !FFilterActive && !FShowNone;
  int got = 0;
  try {
    for (;;) {
      const uint32_t first = FStore->RowCount();
      const uint32_t count = loader.LoadNext();
      if (count == 0) break;
      got += static_cast<int>(count);
      if (plain) {
        FView.resize(FView.size() + count);
        // With 100 rows stored and 3 loaded, this adds 100, 101 and 102 to the view.
        std::iota(FView.end() - count, FView.end(), first);
      }
    }
  } catch (...) {
    // The failed block may have stored rows that the view has not received yet.
    RebuildView();
    throw;
  }
  if (!plain) RebuildView();
  return got;
}

void TClientDataSet::AppendPacket(TDataPacket& packet) {
  CheckBrowseMode();
  std::vector<int> map(static_cast<size_t>(FieldCount()));
  if (packet.Columns().size() < map.size()) DatabaseError("The rows have fewer columns than the dataset has fields");
  // Field i reads column i; names are not compared here, and surplus columns are ignored.
  std::iota(map.begin(), map.end(), 0);
  try {
    LoadPacket(packet, map);
  } catch (...) {
    // Rows loaded before the failure stay, so the cursor and listeners are brought up to date here
    // too.
    SetCurrent(0, false);
    NotifyDataSetChanged();
    throw;
  }
  SetCurrent(0, false);
  NotifyDataSetChanged();
}

// ---- packets on demand ------------------------------------------------------------

bool TClientDataSet::InternalFetchMore() {
  if (FAllFetched || !FFromProvider || FPacketSize <= 0) return false;
  // FFetched counts only rows the provider delivered, so rows added locally or by AppendPacket do
  // not shift the offset.
  std::unique_ptr<TDataPacket> packet = Server().AS_GetRecords(FProviderName, FPacketSize, 0, FParams, FFetched);
  if (!packet) {
    FAllFetched = true;
    return false;
  }
  const int got = LoadPacket(*packet, MapColumns(packet->Columns()));
  FFetched += got;
  FAllFetched = got < FPacketSize;
  return got > 0;
}

void TClientDataSet::InternalNearEnd(int recIndex) {
  // Reaching the last loaded row, index 9 of 10, requests one more packet.
  if (!FAllFetched && recIndex >= InternalRecordCount() - 1) InternalFetchMore();
}

bool TClientDataSet::GetNextPacket() {
  CheckActive();
  const bool got = InternalFetchMore();
  if (got) NotifyDataSetChanged();
  return got;
}

}  // namespace ds
