#pragma once
// A server on either store (the parameter: PostgreSQL when true) with the reader "rita".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DsServerProcess.h"
#include "PostgresProcess.h"

namespace ds::test {

class TReaderServerFixture : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    TDsServerOptions options;
    if (GetParam()) options.StoreUri = FUri = TPostgresProcess::Shared().CreateDatabase();
    FServer = std::make_unique<TDsServerProcess>(options);
    FServer->AddUser("rita", "rita-password", "reader");
  }
  std::string FUri;  ///< the PostgreSQL store's URI; empty on SQLite
  std::unique_ptr<TDsServerProcess> FServer;
};

}  // namespace ds::test
