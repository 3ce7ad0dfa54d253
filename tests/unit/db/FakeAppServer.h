/*
 * Plays the server side for dataset tests, with tables held in memory and keyed by provider name.
 * Fetching filters, skips and limits a table's rows and returns them as a packet, while applying a
 * delta changes the same tables, so a later fetch sees the result. Both calls record their input
 * before doing anything else, so a test can inspect even a request that failed. Rows are matched
 * to delta fields by column name, so each delta field must exist in the table.
 */
#pragma once
// An in-memory provider host for dataset tests: tables per provider, requests recorded,
// and a delta applied the way the real server does (WHERE on the in-where fields).
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/db/AppServer.h"
#include "platform/db/MemoryDataPacket.h"
#include "platform/db/NameCompare.h"
#include "platform/sys/Exceptions.h"

namespace ds {
// Readable values in test failures.
inline void PrintTo(const TVariant& v, std::ostream* os) {
  // Empty and null are different states here: in a delta, empty means not supplied, while null is
  // a real value. They are printed apart so that a failed comparison shows which one it was.
  if (v.IsEmpty()) *os << "<empty>";
  else if (v.IsNull()) *os << "<null>";
  else *os << '"' << v.AsString() << '"';
}
}  // namespace ds

namespace ds::test {

struct TFakeTable {
  std::vector<TColumnMeta> Columns;
  // Each row needs one value per column, in the order of Columns, because cells are found by
  // column index.
  std::vector<std::vector<TVariant>> Rows;
  std::string FilterParam;  // a parameter the provider accepts: rows whose column equals it
};

struct TGetRecordsCall {
  std::string Provider;
  int Count;
  int Options;
  std::string Params;  // "NAME:type=value;..."
  int Skip;
};

class TFakeAppServer : public IAppServer {
 public:
  std::map<std::string, TFakeTable> Tables;
  std::vector<TGetRecordsCall> GetCalls;
  std::vector<TDelta> Deltas;

  // Compares with SameName and gives -1 when no column matches.
  int ColumnIndex(const TFakeTable& t, const std::string& name) const {
    for (size_t i = 0; i < t.Columns.size(); ++i) {
      if (SameName(t.Columns[i].Name, name)) return static_cast<int>(i);
    }
    return -1;
  }

  std::unique_ptr<TDataPacket> AS_GetRecords(const std::string& provider, int count, int options,
                                             const TParams& params, int skip) override {
    std::string p;
    for (const auto& prm : params) p += prm->Name() + ":" + FieldTypeIdent(prm->DataType()) + "=" + prm->AsString() + ";";
    GetCalls.push_back({provider, count, options, p, skip});
    auto it = Tables.find(provider);
    if (it == Tables.end()) throw EDatabaseError("Provider '" + provider + "' not found");
    const TFakeTable& t = it->second;
    std::vector<std::vector<TVariant>> rows;
    // A reset request or a count of zero returns a packet with the columns but no rows. A negative
    // count means no limit.
    if ((options & grReset) == 0 && count != 0) {
      int skipped = 0;
      for (const auto& row : t.Rows) {
        if (!t.FilterParam.empty()) {
          if (const TParam* f = params.FindParam(t.FilterParam)) {
            // The parameter is compared as text. If the caller sends no such parameter, the filter
            // is not applied and all rows qualify.
            if (!(row[static_cast<size_t>(ColumnIndex(t, t.FilterParam))] == TVariant(f->AsString()))) continue;
          }
        }
        // Skipping comes after filtering, so only matching rows are counted. With skip 2 and count
        // 2 over five matching rows, the third and fourth are returned and the loop stops at the
        // fifth.
        if (skipped++ < skip) continue;
        if (count > 0 && static_cast<int>(rows.size()) == count) break;
        rows.push_back(row);
      }
    }
    return std::make_unique<TMemoryDataPacket>(t.Columns, std::move(rows));
  }

  // Finds the row matching the in-where fields' old values.
  int Locate(const TFakeTable& t, const TDelta& d, const TDeltaChange& c) const {
    for (size_t r = 0; r < t.Rows.size(); ++r) {
      bool match = true;
      for (size_t f = 0; f < d.Fields.size(); ++f) {
        if ((d.Fields[f].ProviderFlags & pfInWhere) == 0) continue;
        const TVariant& now = t.Rows[r][static_cast<size_t>(ColumnIndex(t, d.Fields[f].Name))];
        const TVariant& old = c.Old[f];
        // Two missing values count as equal, whether empty or null. Otherwise a row with a null in
        // an in-where field could not be found again.
        if (!(now.IsEmptyOrNull() && old.IsEmptyOrNull()) && !(now == old)) match = false;
      }
      if (match) return static_cast<int>(r);
    }
    return -1;
  }

  // Looks at the key fields alone, so it still finds a row whose other fields have been changed
  // since the client read it.
  int LocateByKey(const TFakeTable& t, const TDelta& d, const std::vector<TVariant>& values) const {
    for (size_t r = 0; r < t.Rows.size(); ++r) {
      bool match = true;
      for (size_t f = 0; f < d.Fields.size(); ++f) {
        if ((d.Fields[f].ProviderFlags & pfInKey) == 0) continue;
        if (!(t.Rows[r][static_cast<size_t>(ColumnIndex(t, d.Fields[f].Name))] == values[f])) match = false;
      }
      if (match) return static_cast<int>(r);
    }
    return -1;
  }

  // Applies the changes in order, each against the table as the earlier ones left it. A conflict
  // is recorded and the rest carry on, as the error limit is not used.
  TApplyResult AS_ApplyUpdates(const std::string& provider, const TDelta& delta, int) override {
    Deltas.push_back(delta);
    TFakeTable& t = Tables.at(provider);
    TApplyResult result;
    for (size_t i = 0; i < delta.Changes.size(); ++i) {
      const TDeltaChange& c = delta.Changes[i];
      // An insert has no row to look for, so it gets -2, which keeps it apart from the -1 that
      // means a conflict.
      int row = c.UpdateKind == TUpdateKind::ukInsert ? -2 : Locate(t, delta, c);
      if (row == -1) {
        TUpdateError e;
        e.Index = static_cast<int>(i);
        e.Message = "Record not found or changed by another user";
        // Tells a changed row from a vanished one: if the key still matches, its present values go
        // back with the error, in delta field order. If not, HasCurrent is not set here.
        const int cur = LocateByKey(t, delta, c.Old);
        if (cur >= 0) {
          e.HasCurrent = true;
          for (const auto& f : delta.Fields) e.Current.push_back(t.Rows[static_cast<size_t>(cur)][static_cast<size_t>(ColumnIndex(t, f.Name))]);
        }
        result.Errors.push_back(e);
        continue;
      }
      if (c.UpdateKind == TUpdateKind::ukDelete) {
        // Later rows move up by one. That is harmless because each change is located afresh and no
        // index is kept between changes.
        t.Rows.erase(t.Rows.begin() + row);
        continue;
      }
      if (c.UpdateKind == TUpdateKind::ukInsert) {
        // The new row starts out all null, so columns the delta leaves empty, or does not mention,
        // end up null.
        t.Rows.emplace_back(t.Columns.size(), TVariant::Null());
        row = static_cast<int>(t.Rows.size()) - 1;
      }
      for (size_t f = 0; f < delta.Fields.size(); ++f) {
        // An empty new value leaves the cell as it was, while a null one overwrites it. Changing
        // only a name therefore leaves the row's other columns alone.
        if (!c.New[f].IsEmpty()) t.Rows[static_cast<size_t>(row)][static_cast<size_t>(ColumnIndex(t, delta.Fields[f].Name))] = c.New[f];
      }
    }
    result.ErrorCount = static_cast<int>(result.Errors.size());
    return result;
  }
};

}  // namespace ds::test
