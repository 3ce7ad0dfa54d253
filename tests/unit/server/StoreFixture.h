#pragma once
// The store tests run against both stores: the embedded SQLite file and a PostgreSQL
// database on a server of the test's own.
#include <gtest/gtest.h>

#include <memory>

#include "PostgresProcess.h"
#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"
#include "TempFolder.h"

namespace ds::server::test {

enum class TStoreKind { Sqlite, Postgres };

inline std::string StoreKindName(const ::testing::TestParamInfo<TStoreKind>& info) {
  return info.param == TStoreKind::Sqlite ? "Sqlite" : "Postgres";
}

class StoreFixture : public ::testing::TestWithParam<TStoreKind> {
 protected:
  void SetUp() override { Fresh(); }

  /// A new store on a new database with the sample rows.
  void Fresh() {
    FStore.reset();
    if (GetParam() == TStoreKind::Postgres) {
      FUri = ds::test::TPostgresProcess::Shared().CreateDatabase();
    } else {
      FFile = FFolder.Path() / ("ds" + std::to_string(++FFiles) + ".db");
    }
    FStore = OpenAgain();
  }
  /// Another store on the same database, as a second server would open it.
  std::unique_ptr<TStore> OpenAgain() const {
    if (GetParam() == TStoreKind::Postgres) return std::make_unique<TPostgresStore>(FUri, 4);
    return std::make_unique<TSqliteStore>(FFile);
  }

  ds::test::TTempFolder FFolder{"ds-server-unit"};
  std::filesystem::path FFile;
  std::string FUri;
  int FFiles = 0;
  std::unique_ptr<TStore> FStore;
};

#define DS_STORE_CASES(Suite)                                                                       \
  INSTANTIATE_TEST_SUITE_P(BothStores, Suite,                                                       \
                           ::testing::Values(::ds::server::test::TStoreKind::Sqlite,                \
                                             ::ds::server::test::TStoreKind::Postgres),             \
                           ::ds::server::test::StoreKindName)

}  // namespace ds::server::test
