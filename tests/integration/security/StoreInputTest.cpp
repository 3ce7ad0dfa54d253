// Input that one store could hold and the other not, or that neither keeps exactly, is
// refused by the real server on both stores alike, with a message naming what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "PostgresProcess.h"
#include "RawRequests.h"
#include "RawSocket.h"
#include "platform/json/JSON.h"
#include "support/DsServerProcess.h"

namespace ds::test {
namespace {

using namespace ds::wire;

// Runs each test once per store against a server started for that test alone. The fixture's
// parameter picks the store, and its helpers prepare and execute a server method over one
// logged-in raw socket and hand back the bare reply, result or error. The tests compare error
// replies with exact texts that do not depend on the parameter, so a store that words a refusal
// differently fails. Cases within a test share the connection, so each refusal in the table must
// leave it usable for the next one.
enum class TStore { Sqlite, Postgres };

class StoreInput : public ::testing::TestWithParam<TStore> {
 protected:
  void SetUp() override {
    TDsServerOptions options;
    // The database has to exist before the server starts, since its address is one of the start
    // options; for Sqlite the option keeps its default.
    if (GetParam() == TStore::Postgres) options.StoreUri = TPostgresProcess::Shared().CreateDatabase();
    FServer = std::make_unique<TDsServerProcess>(options);
    FSocket = std::make_unique<TRawSocket>(FServer->Port());
    FSocket->Login(FServer->User(), FServer->Password());
  }
  // The reply to a call of method with these inputs (the json ones given as text).
  TMessage Call(const std::string& method, std::vector<TOrdinalValue> args) {
    FSocket->Send(TExecuteMsg{Prepare(*FSocket, method), std::move(args)});
    return FSocket->Receive(std::chrono::seconds(30));
  }
  TMessage Employees(const std::string& params) {
    // Values are paired with parameter ordinals, so 2 and 4 can be left out here. The text passes
    // through the client's own JSON parser first, so broken JSON has to be sent as raw bytes
    // instead.
    return Call("TEmployeeServerRDM.AS_GetRecords",
                {{0, TWireValue::WideString("DSPEmployee")}, {1, TWireValue::Int32(-1)},
                 {3, TWireValue::JSON(TJSONObject::ParseJSONValue(params))}});
  }
  TMessage ApplyToEmployees(const std::string& delta) {
    return Call("TEmployeeServerRDM.AS_ApplyUpdates",
                {{0, TWireValue::WideString("DSPEmployee")}, {1, TWireValue::JSON(TJSONObject::ParseJSONValue(delta))},
                 {2, TWireValue::Int32(-1)}});
  }
  std::unique_ptr<TDsServerProcess> FServer;
  // Declared after the server so that it is destroyed first: the connection closes before the
  // server goes.
  std::unique_ptr<TRawSocket> FSocket;
};

std::string CountryParam(const std::string& dataType, const std::string& value) {
  // dataType is a whole member with its trailing comma, or nothing, and value is a JSON literal
  // with its own quotes: "" and "USA" in quotes give [{"Name":"JOB_COUNTRY","Value":"USA"}].
  return R"([{"Name":"JOB_COUNTRY",)" + dataType + R"("Value":)" + value + "}]";
}

TEST_P(StoreInput, DataTypesNulCharactersAndNegativeZeroAreCheckedAlike) {
  const std::string modify =
      R"({"Changes":[{"UpdateKind":"ukModify","Old":{"EMP_NO":2,%OLD%},"New":{%NEW%}}]})";
  const auto delta = [&](const std::string& old, const std::string& now) {
    std::string text = modify;
    // The 5 is the length of either placeholder. With SALARY 105900 and -0 the change reads
    // "Old":{"EMP_NO":2,"SALARY":105900},"New":{"SALARY":-0}.
    text.replace(text.find("%OLD%"), 5, old);
    text.replace(text.find("%NEW%"), 5, now);
    return text;
  };
  struct TCase {
    const char* Name;
    bool Apply;
    std::string Json;
    const char* Error;  // empty: the call succeeds
  };
  const TCase cases[] = {
      {"a known DataType", false, CountryParam(R"("DataType":"ftWideString",)", R"("USA")"), ""},
      {"no DataType", false, CountryParam("", R"("USA")"), ""},
      {"a DataType that is no type", false, CountryParam(R"("DataType":"x' OR '1'='1",)", R"("USA")"),
       "Parameter 'JOB_COUNTRY' has an unknown DataType 'x' OR '1'='1'"},
      {"a DataType that is no text", false, CountryParam(R"("DataType":7,)", R"("USA")"),
       "Parameter 'JOB_COUNTRY' has an unknown DataType '7'"},
      {"a NUL in a parameter", false, CountryParam(R"("DataType":"ftWideString",)", R"("US\u0000A")"),
       "Field 'JOB_COUNTRY' holds a NUL character, which the store cannot keep"},
      {"a NUL in a new value", true, delta(R"("FIRST_NAME":"Robert")", R"("FIRST_NAME":"Rob\u0000")"),
       "Change 1: Field 'FIRST_NAME' holds a NUL character, which the store cannot keep"},
      {"a NUL in an original value", true, delta(R"("FIRST_NAME":"Rob\u0000")", R"("FIRST_NAME":"Bob")"),
       "Change 1: Field 'FIRST_NAME' holds a NUL character, which the store cannot keep"},
      {"-0 as a new value", true, delta(R"("SALARY":105900)", R"("SALARY":-0)"),
       "Change 1: Field 'SALARY' cannot take -0: the store does not keep the sign of zero"},
      {"-0.0e3 as a new value", true, delta(R"("SALARY":105900)", R"("SALARY":-0.0e3)"),
       "Change 1: Field 'SALARY' cannot take -0: the store does not keep the sign of zero"},
      // +0 passes the reading; the change then lacks the originals that a modify needs.
      {"0 as a new value", true, delta(R"("FIRST_NAME":"Robert")", R"("SALARY":0)"),
       "Change 1 (update) lacks the original value of field 'LAST_NAME'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TMessage reply = c.Apply ? ApplyToEmployees(c.Json) : Employees(c.Json);
    if (*c.Error == '\0') {
      EXPECT_TRUE(std::holds_alternative<TResultMsg>(reply)) << ErrorOf(reply);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<TErrorMsg>(reply));
    EXPECT_EQ(ErrorOf(reply), c.Error);
    // A fatal error would end the session that the remaining cases still need.
    EXPECT_FALSE(std::get<TErrorMsg>(reply).Fatal);
  }
}

TEST_P(StoreInput, ACallbackAnswerThatIsNoJSONIsRefusedAsSuch) {
  FSocket->Send(TExecuteMsg{Prepare(*FSocket, "TDSServerBatch.StartBackup"),
                            {{0, TWireValue::Callback(1)}, {1, TWireValue::WideString("answered.db")}}});
  // The server must have asked before an answer makes sense, so the callback request is taken off
  // the socket first.
  ASSERT_TRUE(std::holds_alternative<TCallbackMsg>(FSocket->Receive()));
  FSocket->SendBytes([] {
    std::string frame;
    // The frame itself is valid JSON; only the text inside "v", {"done": with no value or closing
    // brace, is not. The refusal therefore has to come from parsing that inner text.
    AppendFrame(frame, R"({"op":"callback-result","v":"{\"done\":"})");
    return frame;
  }());
  const TMessage reply = FSocket->Receive();
  EXPECT_EQ(ErrorOf(reply), "Bad message: JSON value text is not valid JSON");
}

// The lambda supplies the test name's suffix, which must be unique: a third store would also be
// called Postgres here and clash.
INSTANTIATE_TEST_SUITE_P(BothStores, StoreInput, ::testing::Values(TStore::Sqlite, TStore::Postgres),
                         [](const auto& info) { return info.param == TStore::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace ds::test
