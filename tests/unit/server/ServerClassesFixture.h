#pragma once
// The server classes registered on a temporary store, called the way a session calls them.
#include <gtest/gtest.h>

#include "platform/sys/FormatSettings.h"
#include "platform/wire/RowEncoder.h"
#include "server/classes/StoreUserDirectory.h"
#include "server/core/MethodRegistry.h"
#include "server/core/ServerClasses.h"
#include "TempFolder.h"

namespace ds::server::test {

/// What one call left behind: every value by ordinal and the reader it returned, if any.
struct TCallResult {
  std::vector<wire::TWireValue> Values;
  std::unique_ptr<IRowSource> Rows;
  /// The return value (last ordinal).
  const wire::TWireValue& Result() const { return Values.back(); }
};

/// Every row a reader gives.
inline std::vector<wire::TWireRow> ReadRows(IRowSource& source) {
  std::vector<wire::TWireRow> rows;
  wire::TWireRow row;
  while (source.Next(row)) rows.push_back(row);
  return rows;
}

/// Every row a reader gives through Next and the row encoder, as one chunk's text.
inline std::string EncodedRows(IRowSource& source) {
  std::string text;
  wire::TWireRow row;
  while (source.Next(row)) wire::AppendEncodedRow(source.Columns(), row, text);
  return text;
}

class ServerClassesFixture : public ::testing::Test {
 protected:
  ServerClassesFixture() {
    FServices.DatabasePath = FFolder.Path() / "ds.db";
    FServices.BackupDir = FFolder.Path() / "backups";
    FServices.Now = [] { return EncodeDateTime(2026, 12, 20, 6, 30, 15, 0); };
    FServices.Users = OpenUserDirectory(FServices);
    RegisterServerClasses(FRegistry, FServices);
  }

  /// The store behind the registered classes.
  TStore& Store() { return *SharedStore(); }
  /// The store, for what keeps a share of it.
  std::shared_ptr<TStore> SharedStore() {
    return std::dynamic_pointer_cast<TStoreUserDirectory>(FServices.Users)->Store();
  }

  /// Calls "Class.Method" with inputs by ordinal (missing ones are nulls of their type).
  TCallResult Call(const std::string& text, std::vector<wire::TWireValue> inputs = {},
                   ICallbackChannel* channel = nullptr) {
    const TMethodInfo* method = FRegistry.Find(text);
    if (!method) throw EInvalidOperation("Server method '" + text + "' not found");
    std::vector<wire::TWireValue> values;
    for (size_t i = 0; i < method->Params.size(); ++i) {
      const bool given = i < inputs.size() && wire::IsInput(method->Params[i].Direction);
      values.push_back(given ? std::move(inputs[i]) : wire::TWireValue::Null(method->Params[i].Type));
    }
    TMethodContext context(*method, std::move(values), "tester", FRegistry.SharedObjects(), FSession);
    context.SetCallbackChannel(channel);
    method->Handler(context);
    TCallResult result;
    result.Rows = method->Params.empty() ? nullptr : context.TakeRowSource(static_cast<int>(method->Params.size()) - 1);
    result.Values = context.Values();
    return result;
  }

  ds::test::TTempFolder FFolder{"ds-server-unit"};
  TServerServices FServices;
  TMethodRegistry FRegistry;
  TObjectBag FSession;
};

}  // namespace ds::server::test
