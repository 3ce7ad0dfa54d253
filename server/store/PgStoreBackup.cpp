// The backup of the PostgreSQL store: one read-only snapshot copied, a bounded number of
// rows per step, into a new SQLite database beside the target, which takes the target's
// name only when complete. The result is a file that `dsserver --db` serves.
#include <algorithm>
#include <climits>
#include <system_error>

#include "server/store/BackupFiles.h"
#include "server/store/PartialBackup.h"
#include "server/store/PgWork.h"
#include "server/store/PostgresStore.h"
#include "server/store/SqliteConnection.h"
#include "server/store/StoreSchema.h"

namespace ds::server {
namespace {

// Columns feeds both the SELECT and the INSERT, so a cell read at position i is bound to the
// column of the same name.
struct TCopiedTable {
  std::string Name;
  std::vector<std::string> Columns;
  std::string OrderBy;
};

// Each table is copied in the place it has in this list. A table left out here is missing from the
// copy without any error, so a new store table needs an entry.
std::vector<TCopiedTable> CopiedTables() {
  std::vector<TCopiedTable> tables;
  for (const TTableDef* def : {&JobTable(), &CountryTable(), &DepartmentTable(), &EmployeeTable(),
                               &CustomerTable(), &BenchTable()}) {
    TCopiedTable table{std::string(def->Name), {}, std::string(def->OrderBy)};
    for (const TFieldDef& field : def->Fields) table.Columns.emplace_back(field.Name);
    tables.push_back(std::move(table));
  }
  // RUN_NO is copied too, so the runs keep the numbers by which they are ordered.
  tables.push_back({"JOB_RUN", {"RUN_NO", "JOBID", "JOBCMD", "RESULT"}, "RUN_NO"});
  // With their roles and locks: a copy served again must not make every reader an admin.
  tables.push_back(
      {"USERS", {"USER_NAME", "SALT", "ITERATIONS", "STORED_KEY", "SERVER_KEY", "ROLE", "LOCKED"}, "USER_NAME"});
  tables.push_back({"SERVER_STATE", {"NAME", "VALUE"}, "NAME"});
  tables.push_back({"SERVER_SECRET", {"NAME", "SECRET"}, "NAME"});
  return tables;
}

std::string Joined(const std::vector<std::string>& columns) {
  std::string text;
  for (const auto& c : columns) text += (text.empty() ? "" : ", ") + c;
  return text;
}

// The SQLite type follows the type of the PostgreSQL column, with null tested first because a null
// cell has no value to read. index counts from 1 as SQLite parameters do, column from 0.
void BindCell(TSqliteStatement& stmt, int index, const TPgRow& row, int column) {
  if (row.IsNull(column)) stmt.Bind(index, TStoreValue());
  else if (row.IsBytes(column)) stmt.BindBlob(index, std::string(row.Bytes(column)));
  else if (row.IsText(column)) stmt.Bind(index, std::string(row.Bytes(column)));
  else if (row.IsFloat(column)) stmt.Bind(index, row.Double(column));
  else stmt.Bind(index, row.Int(column));
}

// Row counts are 64-bit but the callback takes int: beyond INT_MAX the progress stands still
// instead of wrapping to a negative number.
int Clamped(int64_t n) { return static_cast<int>(std::min<int64_t>(n, INT_MAX)); }

}  // namespace

void TPostgresStore::Backup(const std::filesystem::path& target, int rowsPerStep, const TBackupStepFn& onStep) {
  // A step of 0 would never move the cursor forward.
  if (rowsPerStep <= 0) throw EInvalidOperation("The backup step must copy at least one row");
  const std::filesystem::path partial = PartialBackupPath(target);
  const std::vector<TCopiedTable> tables = CopiedTables();
  try {
    WithPgConnection(FPool, [&](TPgConnection& db) {
      // One snapshot for every table: the copy is what the store held at one moment.
      db.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
      try {
        // Counted inside the snapshot, so done reaches exactly this total at the end even while
        // other sessions insert or delete rows.
        int64_t total = 0;
        for (const TCopiedTable& table : tables)
          total += TPgRow(db.Run("SELECT COUNT(*) FROM " + table.Name, TPgParams()).get(), 0).Int(0);
        // Local to this block, so the connection to the file is gone before the rename below.
        TSqliteConnection file(partial);
        // No rollback journal is needed: a copy that fails is deleted whole, not rolled back.
        file.Exec("PRAGMA journal_mode = OFF");
        file.Exec("BEGIN");
        CreateSchema(file);
        CreateSharedStateTable(file);
        CreateAccessTables(file);
        file.Exec("CREATE TABLE SERVER_SECRET (NAME TEXT PRIMARY KEY, SECRET BLOB NOT NULL) STRICT");
        int64_t done = 0;
        const std::string fetch = "FETCH FORWARD " + std::to_string(rowsPerStep) + " FROM ds_backup";
        for (const TCopiedTable& table : tables) {
          std::string values;
          // Numbered placeholders: the four columns of JOB_RUN give "?1, ?2, ?3, ?4".
          for (size_t i = 0; i < table.Columns.size(); ++i) values += (i ? ", ?" : "?") + std::to_string(i + 1);
          const std::string insert = "INSERT INTO " + table.Name + " (" + Joined(table.Columns) + ") VALUES (" + values + ")";
          db.Exec(("DECLARE ds_backup NO SCROLL CURSOR FOR SELECT " + Joined(table.Columns) + " FROM " + table.Name +
                   " ORDER BY " + table.OrderBy).c_str());
          for (;;) {
            // At most rowsPerStep rows are held in memory at a time, whatever the size of the
            // table.
            TPgResult rows = db.ExecBinary(fetch);
            const int n = PQntuples(rows.get());
            if (n == 0) break;
            for (int r = 0; r < n; ++r) {
              auto stmt = file.Prepare(insert);
              const TPgRow row(rows.get(), r);
              for (int c = 0; c < static_cast<int>(table.Columns.size()); ++c) BindCell(stmt, c + 1, row, c);
              stmt.Run();
            }
            done += n;
            if (onStep) onStep(Clamped(done), Clamped(total));
            // A short batch is the last. With steps of 100, a table of 250 rows ends after 100,
            // 100 and 50; one of 200 rows needs a third fetch, which comes back empty and ends the
            // loop above.
            if (n < rowsPerStep) break;
          }
          // The next table declares a cursor of the same name, which fails while this one is open.
          db.Exec("CLOSE ds_backup");
        }
        file.Exec(("PRAGMA user_version = " + std::to_string(kStoreSchemaVersion)).c_str());
        // The file is committed first; the PostgreSQL transaction only read, so its COMMIT just
        // ends the snapshot.
        file.Exec("COMMIT");
        db.Exec("COMMIT");
      } catch (...) {
        db.RollbackQuietly();
        throw;
      }
    }, TPgRerun::IfNothingDone);
    std::error_code error;
    // Replaces an earlier backup of that name in one step.
    std::filesystem::rename(partial, target, error);
    if (error) throw EDatabaseError("Cannot name the backup file " + target.string() + ": " + error.message());
  } catch (...) {
    // Also reached when the rename fails. An earlier file at target is left as it was.
    RemoveQuietly(partial);
    throw;
  }
}

}  // namespace ds::server
