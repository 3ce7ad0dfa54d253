/*
 * Calls the provider methods by name, the way a client does, and checks the rows, the answers and
 * the exact error texts that come back. The fixture wraps plain arguments into wire values and
 * keeps the columns of its latest read, so a check of columns has to follow the read it is about.
 * What an apply left behind is judged by reading the table again, not by its answer alone. The
 * tests on jobs and employees rely on the fixture's seeded rows, while those on BENCH generate
 * their table first. The row source and the date and cell conversions are also tested directly,
 * without a call.
 */
#include <sqlite3.h>

#include <cstdio>
#include <map>

#include "platform/sys/StrUtils.h"
#include "server/providers/ProviderRowSource.h"
#include "server/providers/WireCells.h"
#include "server/store/BenchTable.h"
#include "ServerClassesFixture.h"

using namespace ds;
using namespace ds::server;
using wire::TDataType;
using wire::TWireValue;

namespace {

// Text that does not parse raises here, so a slip in a test's literal is not sent on as an empty
// value. A test that wants to send broken text has to use TWireValue::JSONText instead.
TWireValue JSON(const std::string& text) {
  TJSONValuePtr value = TJSONObject::ParseJSONValue(text);
  if (!value) throw EInvalidOperation("bad test JSON: " + text);
  return TWireValue::JSON(std::move(value));
}

class ProviderMethodsTest : public server::test::ServerClassesFixture {
 protected:
  // Without params a null of the JSON type is sent, so the argument keeps its place and type. An
  // error raised by the server passes through to the test, and FColumns then still holds the
  // columns of the read before.
  std::vector<wire::TWireRow> GetRecords(const std::string& serverClass, const std::string& provider, int count,
                                         int options = 1, const char* params = nullptr, int skip = 0) {
    auto result = Call(serverClass + ".AS_GetRecords",
                       {TWireValue::WideString(provider), TWireValue::Int32(count), TWireValue::Int32(options),
                        params ? JSON(params) : TWireValue::Null(TDataType::JSONValue), TWireValue::Int32(skip)});
    // The columns are taken from the reader itself, not from its rows, so they are there even when
    // no row follows.
    FColumns = result.Rows->Columns();
    return server::test::ReadRows(*result.Rows);
  }
  // With maxErrors -1 a refused change leaves the others applied; with 0 the first refusal rolls
  // everything back. The result is the answer as JSON text, to be compared literally.
  std::string ApplyUpdates(const std::string& delta, int maxErrors = -1, const char* provider = "DSPJob") {
    auto result = Call("TDMMainServerModule.AS_ApplyUpdates",
                       {TWireValue::WideString(provider), JSON(delta), TWireValue::Int32(maxErrors)});
    return result.Result().AsJSON().ToString();
  }
  // Reads the whole table anew on each call, so it sees what is stored now. It also replaces
  // FColumns.
  std::string JobName(int id) {
    for (const auto& row : GetRecords("TDMMainServerModule", "DSPJob", -1))
      if (row[0].AsInt32() == id) return row[1].AsString();
    return "<none>";
  }
  // Columns of the latest GetRecords that succeeded, including the ones made inside JobName.
  std::vector<wire::TColumnDesc> FColumns;
};

// Job 1 with every field as seeded. It serves as the original values of a change, which must match
// the stored row, so a change to the seeded job has to be made here too.
const char* kJob1 = R"({"JOBID":1,"JOBNAME":"Nightly check","DESCRIPTION":"Does nothing; shows that a job runs","JOBCMD":"noop"})";

}  // namespace

TEST_F(ProviderMethodsTest, JobsComeWithTheirStructureAndHonourTheRecordCount) {
  auto all = GetRecords("TDMMainServerModule", "DSPJob", -1);
  ASSERT_EQ(all.size(), 12u);
  // Whole descriptions are compared, so a change in the order, type or size of a column fails here
  // as well.
  const std::vector<wire::TColumnDesc> expected{{"JOBID", TDataType::Int32, 0, true, 7},
                                                {"JOBNAME", TDataType::AnsiString, 150, true, 3},
                                                {"DESCRIPTION", TDataType::AnsiString, 300, true, 3},
                                                {"JOBCMD", TDataType::AnsiString, 600, false, 3}};
  EXPECT_EQ(FColumns, expected);
  // The ninth job has no command: a null cell still carries the type of its column.
  EXPECT_EQ(all[8][3].Type(), TDataType::AnsiString);
  EXPECT_TRUE(all[8][3].IsNull());

  // A count of 0 brings no rows, but the call still sets FColumns afresh, which is what the next
  // check looks at.
  EXPECT_TRUE(GetRecords("TDMMainServerModule", "DSPJob", 0).empty());
  EXPECT_EQ(FColumns, expected);  // structure only
  EXPECT_EQ(GetRecords("TDMMainServerModule", "DSPJob", 5).size(), 5u);
  // Skipping 10 of the 12 jobs leaves jobs 11 and 12.
  auto rest = GetRecords("TDMMainServerModule", "DSPJob", -1, 0, nullptr, 10);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0][0].AsInt32(), 11);
  EXPECT_TRUE(GetRecords("TDMMainServerModule", "DSPJob", -1, 2).empty());  // grReset
}

TEST_F(ProviderMethodsTest, EmployeesFollowTheCountryParameter) {
  const char* usa = R"([{"Name":"JOB_COUNTRY","DataType":"ftWideString","Value":"USA"}])";
  // The parameter narrows the 30 employees to the 8 in the USA; the loop makes sure that no other
  // country slips in.
  auto rows = GetRecords("TEmployeeServerRDM", "DSPEmployee", -1, 0, usa);
  EXPECT_EQ(rows.size(), 8u);
  for (const auto& row : rows) EXPECT_EQ(row[4].AsString(), "USA");
  EXPECT_EQ(FColumns[3].Type, TDataType::DateTime);
  EXPECT_EQ(FColumns[4].Type, TDataType::WideString);
  EXPECT_TRUE(GetRecords("TEmployeeServerRDM", "DSPEmployee", 0, 1,
                         R"([{"Name":"JOB_COUNTRY","DataType":"ftWideString","Value":"Australia"}])")
                  .empty());
  EXPECT_TRUE(GetRecords("TEmployeeServerRDM", "DSPEmployee", -1, 0,
                         R"([{"Name":"JOB_COUNTRY","DataType":"ftWideString","Value":"Fiji"}])")
                  .empty());
  // Without the parameter nothing is filtered, so all employees come.
  EXPECT_EQ(GetRecords("TEmployeeServerRDM", "DSPEmployee", -1).size(), 30u);
  EXPECT_EQ(GetRecords("TEmployeeServerRDM", "DSPCountry", -1).size(), 10u);
}

// A provider is found only through the server class it belongs to, and only in its exact case:
// DSPJob is served by TDMMainServerModule but unknown to the other two classes.
TEST_F(ProviderMethodsTest, RequestsOutsideTheCatalogueAreRefused) {
  struct Case { const char* serverClass; const char* provider; int count; const char* params; int skip; const char* message; };
  const Case cases[] = {
      {"TDMMainServerModule", "DSPNope", -1, nullptr, 0, "Provider 'DSPNope' not found"},
      {"TEmployeeServerRDM", "DSPJob", -1, nullptr, 0, "Provider 'DSPJob' not found"},
      {"TLookupServerRDM", "DSPJob", -1, nullptr, 0, "Provider 'DSPJob' not found"},
      {"TDMMainServerModule", "dspjob", -1, nullptr, 0, "Provider 'dspjob' not found"},
      {"TDMMainServerModule", "DSPJob", -2, nullptr, 0, "Invalid record count -2"},
      {"TDMMainServerModule", "DSPJob", -1, nullptr, -1, "Invalid number of rows to skip -1"},
      {"TDMMainServerModule", "DSPJob", -1, R"([{"Name":"JOBID","Value":1}])", 0, "Parameter 'JOBID' not found"},
      {"TEmployeeServerRDM", "DSPEmployee", -1, R"([{"Name":"SALARY; --","Value":1}])", 0,
       "Parameter 'SALARY; --' not found"},
      {"TEmployeeServerRDM", "DSPEmployee", -1, R"({"Name":"JOB_COUNTRY"})", 0, "The parameters are not a list"},
      {"TEmployeeServerRDM", "DSPEmployee", -1, R"([{"Name":"JOB_COUNTRY","Value":7}])", 0,
       "Field 'JOB_COUNTRY' needs a string, not 7"},
  };
  for (const Case& c : cases) {
    try {
      GetRecords(c.serverClass, c.provider, c.count, 0, c.params, c.skip);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.message;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST_F(ProviderMethodsTest, LargeTablesStreamInBatchesInKeyOrder) {
  GenerateBigTable(Store(), 2600);
  auto store = SharedStore();
  // Skips 1000 rows and takes 1300, so IDs 1001 to 2300 must come. 1300 is no multiple of 500, so
  // the limit falls inside a batch.
  TProviderRowSource source(store, BenchTable(), {{}, 1000, 1300, {}}, 500);
  auto rows = server::test::ReadRows(source);
  ASSERT_EQ(rows.size(), 1300u);
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i][0].AsInt32(), static_cast<int32_t>(1001 + i));
  EXPECT_EQ(rows[0][5].Type(), TDataType::Boolean);
  // A limit of -1 reads to the end of the table.
  TProviderRowSource all(store, BenchTable(), {{}, 0, -1, {}}, 500);
  EXPECT_EQ(server::test::ReadRows(all).size(), 2600u);
}

TEST_F(ProviderMethodsTest, ApplyUpdatesAnswersWithTheRefusedChanges) {
  // Its original values are those of the seeded job. Once the next call has renamed job 1 to
  // Theirs, they match no stored row and the change is refused.
  std::string stale = std::string(R"({"UpdateKind":"ukModify","Old":)") + kJob1 + R"(,"New":{"JOBNAME":"Mine"}})";
  ApplyUpdates(std::string(R"({"Changes":[{"UpdateKind":"ukModify","Old":)") + kJob1 + R"(,"New":{"JOBNAME":"Theirs"}}]})");
  // The stale change comes first and the insert second, so the answer shows Index 0 and job 30
  // must still be stored.
  std::string answer = ApplyUpdates(
      R"({"Changes":[)" + stale +
      R"(,{"UpdateKind":"ukInsert","New":{"JOBID":30,"JOBNAME":"Fresh","DESCRIPTION":"New job","JOBCMD":null}}]})");
  EXPECT_EQ(answer,
            R"({"ErrorCount":1,"RolledBack":false,"Errors":[{"Index":0,"Message":"Record not found or changed by another user","Context":"","Current":{"JOBID":1,"JOBNAME":"Theirs","DESCRIPTION":"Does nothing; shows that a job runs","JOBCMD":"noop"}}]})");
  EXPECT_EQ(JobName(30), "Fresh");

  // Here the insert precedes the refusal, so the missing job 31 shows that work already done is
  // undone.
  answer = ApplyUpdates(R"({"Changes":[{"UpdateKind":"ukInsert","New":{"JOBID":31,"JOBNAME":"A","DESCRIPTION":"B"}},)" +
                            stale + "]}",
                        0);
  EXPECT_NE(answer.find(R"("RolledBack":true)"), std::string::npos);
  EXPECT_EQ(JobName(31), "<none>");
}

TEST_F(ProviderMethodsTest, MalformedDeltasAreRefusedWhole) {
  // A valid insert sent ahead of each faulty change. It makes the faulty one Change 2, and job 32
  // would exist if any part of the delta were kept.
  const std::string good = R"({"UpdateKind":"ukInsert","New":{"JOBID":32,"JOBNAME":"A","DESCRIPTION":"B"}})";
  struct Case { std::string change; const char* message; };
  const Case cases[] = {
      {R"({"UpdateKind":"ukInsert","New":{"JOBID":33,"COLOUR":"red"}})",
       "Change 2 names field 'COLOUR', which JOB does not have"},
      {R"({"UpdateKind":"ukUpsert","New":{"JOBID":33}})", "Change 2 has no valid UpdateKind"},
      {R"({"UpdateKind":"ukDelete"})", "Change 2 lacks its original values"},
      {R"({"UpdateKind":"ukModify","Old":)" + std::string(kJob1) + "}", "Change 2 lacks its new values"},
      {R"({"UpdateKind":"ukInsert","New":{"JOBID":"33"}})", "Change 2: Field 'JOBID' needs an integer, not \"33\""},
      {R"({"UpdateKind":"ukInsert","New":{"JOBID":3.5}})", "Change 2: Field 'JOBID' needs a 32-bit integer, not 3.5"},
      {R"({"UpdateKind":"ukInsert","New":{"JOBID":33,"JOBNAME":5}})", "Change 2: Field 'JOBNAME' needs a string, not 5"},
      {R"({"UpdateKind":"ukDelete","Old":{"JOBID":1}})", "Change 2 (delete) lacks the original value of field 'JOBNAME'"},
      {"[1]", "Change 2 is not an object"},
  };
  for (const Case& c : cases) {
    try {
      ApplyUpdates(R"({"Changes":[)" + good + "," + c.change + "]}");
      ADD_FAILURE() << c.message;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(JobName(32), "<none>");
  }
  for (const char* bad : {"[]", R"({"changes":[]})", "null"})
    EXPECT_THROW(ApplyUpdates(bad), EDatabaseError) << bad;
  // The delta is empty in these two calls, so only the provider's name or the error limit can be
  // the reason for the refusal.
  EXPECT_THROW(ApplyUpdates(R"({"Changes":[]})", -1, "DSPNope"), EDatabaseError);
  EXPECT_THROW(ApplyUpdates(R"({"Changes":[]})", -5), EDatabaseError);
}

TEST_F(ProviderMethodsTest, ANumberBeyondTheDoubleRangeIsRefusedNotStoredAsInfinity) {
  // Stored, an infinite salary could never be sent again: every read of the table would fail.
  const std::string delta =
      R"({"Changes":[{"UpdateKind":"ukInsert","New":{"EMP_NO":900,"JOB_COUNTRY":"USA","SALARY":-1e400}}]})";
  try {
    Call("TEmployeeServerRDM.AS_ApplyUpdates",
         {TWireValue::WideString("DSPEmployee"), JSON(delta), TWireValue::Int32(-1)});
    ADD_FAILURE() << "an infinite salary was taken";
  } catch (const EDatabaseError& e) {
    // The message quotes the number as it was sent, not as the infinity it would become in a
    // double.
    EXPECT_EQ(e.Message(), "Change 1: Field 'SALARY' needs a finite number, not -1e400");
  }
  for (const auto& row : GetRecords("TEmployeeServerRDM", "DSPEmployee", -1, 0)) EXPECT_NE(row[0].AsInt32(), 900);
}

TEST(WireCells, DateTimesAndTheirJSONText) {
  const TFieldDef hired = EmployeeTable().Fields[3];
  // The quarter second is there to show that milliseconds survive the way in and out.
  TStoreValue cell = CellFromJSON(TJSONString("2015-03-02T08:30:05.250"), hired);
  EXPECT_DOUBLE_EQ(std::get<double>(cell), EncodeDateTime(2015, 3, 2, 8, 30, 5, 250));
  EXPECT_EQ(CellToJSON(cell, TFieldKind::DateTime)->Value(), "2015-03-02T08:30:05.250");
  // The fraction may be left out when reading, but three digits are written.
  EXPECT_EQ(DateTimeToIsoText(IsoTextToDateTime("2024-02-29T00:00:00")), "2024-02-29T00:00:00.000");
  // The format is strict: two-digit months, a T between date and time, three digits of fraction or
  // none, and no sign. Dates and hours must also exist, so 29 February 2023 and hour 24 fail.
  for (const char* bad : {"2015-3-02T08:30:05", "2023-02-29T00:00:00", "2015-03-02 08:30:05", "2015-13-01T00:00:00",
                          "2015-03-02T24:00:00", "+015-03-02T08:30:05", "2015-03-02T08:30:05.25", ""})
    EXPECT_THROW(IsoTextToDateTime(bad), EConvertError) << bad;
  // Read as a field's value, bad date text raises a database error rather than the conversion
  // error above.
  EXPECT_THROW(CellFromJSON(TJSONString("soon"), hired), EDatabaseError);
}

namespace {

// A client's modify of a BENCH row as GenerateBigTable made it, setting its QTY to -1.
std::string BenchModify(int id, std::string name = {}, const std::string& newValues = R"({"QTY":-1})") {
  // The number is padded to eight digits, so id 42 gives "Generated row number 00000042". An id
  // may have at most eight digits.
  if (name.empty()) name = FormatS("Generated row number %s", {std::string(8 - std::to_string(id).size(), '0') + std::to_string(id)});
  char amount[32];
  // Seventeen significant digits bring a double back exactly; id 901 gives 225.25.
  std::snprintf(amount, sizeof amount, "%.17g", id * 0.25);
  // These formulas must agree with GenerateBigTable, or every change would be refused as stale.
  // For id 901 the QTY is 901, CREATED lies 901 minutes after day 45000, and ACTIVE is true
  // because the id is odd; id 1000 has QTY 0.
  return FormatS(R"({"UpdateKind":"ukModify","Old":{"ID":%s,"NAME":"%s","AMOUNT":%s,"QTY":%s,"CREATED":"%s","ACTIVE":%s},"New":%s})",
                 {std::to_string(id), name, amount, std::to_string(id % 1000), DateTimeToIsoText(45000 + id / 1440.0),
                  id % 2 ? "true" : "false", newValues});
}

}  // namespace

TEST_F(ProviderMethodsTest, ALargeDeltaWrittenWhileReadEndsAsIfReadFirst) {
  // 1000 changes: some 180 KB of text, read in several batches while the first are written.
  constexpr int kRows = 1000;
  // Builds one change per row in ID order, so a replacement for id 901 is reported as Change 901.
  // The tail can be cut short to break the text off.
  auto delta = [&](const std::map<int, std::string>& replaced, const std::string& tail = "]}") {
    std::string text = R"({"Changes":[)";
    for (int id = 1; id <= kRows; ++id) {
      if (id > 1) text += ',';
      auto found = replaced.find(id);
      text += found != replaced.end() ? found->second : BenchModify(id);
    }
    return text + tail;
  };
  // Returns either the answer or the error's message, so a case needs only one expected text. The
  // delta goes out as raw text because some cases are not valid JSON.
  auto apply = [&](const std::string& text, int maxErrors) {
    try {
      auto result = Call("TDMMainServerModule.AS_ApplyUpdates", {TWireValue::WideString("DSPBench"),
                                                                 TWireValue::JSONText(text), TWireValue::Int32(maxErrors)});
      return result.Result().AsJSON().ToString();
    } catch (const EDatabaseError& e) {
      return e.Message();
    }
  };
  // Generated quantities run from 0 to 999, so -1 marks exactly the rows a delta has written.
  auto changedRows = [&] {
    int changed = 0;
    for (const auto& row : GetRecords("TDMMainServerModule", "DSPBench", -1)) changed += row[3].AsInt32() == -1;
    return changed;
  };
  const std::string unknownField = BenchModify(901, {}, R"({"COLOUR":1})");
  // The original name differs from the stored one, so this change reads well and is refused only
  // when it is applied.
  const std::string stale = BenchModify(2, "Someone else's name");
  // The outcome is a piece to be found in the result, not all of it; changed is the number of rows
  // that must hold the new QTY afterwards.
  struct Case {
    const char* what;
    std::map<int, std::string> replaced;
    std::string tail;
    int maxErrors;
    std::string outcome;
    int changed;
  };
  // A fault in reading wins over an earlier refusal or an incomplete earlier change, and leaves no
  // row written. Refusals are numbered from 0 and faults from 1: row 701 is Index 700, but row 901
  // is Change 901.
  const std::vector<Case> cases{
      {"every change applies", {}, "]}", -1, R"({"ErrorCount":0,"RolledBack":false,"Errors":[]})", kRows},
      {"a refusal late in the delta", {{701, BenchModify(701, "Moved on")}}, "]}", -1, R"("Index":700)", kRows - 1},
      {"an unknown field late in the delta", {{901, unknownField}}, "]}", -1,
       "Change 901 names field 'COLOUR', which BENCH does not have", 0},
      {"the text breaks off", {}, "]", -1, "The delta is not valid JSON", 0},
      {"a malformed change early, a fault of the read late", {{2, R"({"UpdateKind":"ukDelete","Old":{"ID":2}})"}, {901, unknownField}},
       "]}", -1, "Change 901 names field 'COLOUR', which BENCH does not have", 0},
      {"a malformed change late", {{901, R"({"UpdateKind":"ukDelete","Old":{"ID":901}})"}}, "]}", -1,
       "Change 901 (delete) lacks the original value of field 'NAME'", 0},
      {"too many refusals early, a fault of the read late", {{2, stale}, {901, unknownField}}, "]}", 0,
       "Change 901 names field 'COLOUR', which BENCH does not have", 0},
      {"too many refusals early", {{2, stale}}, "]}", 0, R"("RolledBack":true)", 0},
      // Such a number has the text read again from its start: nothing may be written twice.
      {"a number beyond the double range, passed over", {{901, BenchModify(901).insert(1, R"("Note":1e400,)")}}, "]}",
       -1, R"({"ErrorCount":0,"RolledBack":false,"Errors":[]})", kRows},
      {"a number beyond the double range, refused", {{901, BenchModify(901, {}, R"({"AMOUNT":1e400})")}}, "]}", -1,
       "Change 901: Field 'AMOUNT' needs a finite number, not 1e400", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh rows; otherwise the -1 left by the case before would be counted
    // and its originals would be stale.
    GenerateBigTable(Store(), kRows);
    const std::string text = delta(c.replaced, c.tail);
    // Guards the test itself: a delta that shrank too far would no longer be read in several
    // batches.
    ASSERT_GT(text.size(), 150000u);
    const std::string outcome = apply(text, c.maxErrors);
    EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome.substr(0, 300);
    EXPECT_EQ(changedRows(), c.changed);
  }

  // An ANSI original that stands for stored text the code page lacks is looked up as it was
  // before the delta, however many changes were written by then.
  GenerateBigTable(Store(), kRows);
  {
    // Writes straight to the database file, since an ANSI column offers no way to send the snowman
    // through the provider. The connection is closed before the apply begins.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(FServices.DatabasePath.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE BENCH SET NAME = 'Snow \xE2\x98\x83' WHERE ID = 800", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // The client sees the snowman as a question mark and sends that back as the original, which must
  // still find row 800.
  EXPECT_EQ(apply(delta({{800, BenchModify(800, "Snow ?")}}), -1), R"({"ErrorCount":0,"RolledBack":false,"Errors":[]})");
  EXPECT_EQ(changedRows(), kRows);
}

TEST_F(ProviderMethodsTest, AnApplyIdSentAgainGetsItsFirstOutcomeAndIsNeverAppliedTwice) {
  auto apply = [&](const std::string& delta, const std::string& id) {
    return Call("TDMMainServerModule.AS_ApplyUpdates",
                {TWireValue::WideString("DSPJob"), JSON(delta), TWireValue::Int32(-1), TWireValue::WideString(id)})
        .Result()
        .AsJSON()
        .ToString();
  };
  // Asking is not a plain read: an id not seen before is marked as not applied by the question
  // itself.
  auto outcome = [&](const std::string& id) {
    return Call("TDMMainServerModule.AS_ApplyOutcome", {TWireValue::WideString(id)}).Result().AsJSON().ToString();
  };
  auto message = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  const std::string insert =
      R"({"Changes":[{"UpdateKind":"ukInsert","New":{"JOBID":70,"JOBNAME":"n","DESCRIPTION":"d","JOBCMD":null}}]})";
  const std::string done(32, 'a'), failed(32, 'b'), askedFirst(32, 'c');
  const std::string answer = apply(insert, done);
  EXPECT_EQ(answer, R"({"ErrorCount":0,"RolledBack":false,"Errors":[]})");
  EXPECT_EQ(apply(insert, done), answer);  // not a key violation: not applied again
  EXPECT_EQ(JobName(70), "n");
  EXPECT_EQ(outcome(done), R"({"State":"done","Answer":{"ErrorCount":0,"RolledBack":false,"Errors":[]}})");

  // A delta refused whole keeps its error: the same id raises it again, whatever comes with it.
  const std::string bad = message([&] { apply(R"({"Changes":[{"UpdateKind":"ukInsert","New":{"NOPE":1}}]})", failed); });
  EXPECT_NE(bad.find("NOPE"), std::string::npos) << bad;
  // The second call carries a valid insert, yet gets the error kept for the id.
  EXPECT_EQ(message([&] { apply(insert, failed); }), bad);
  EXPECT_NE(outcome(failed).find(R"("State":"failed","Error":{"Class":"EDatabaseError")"), std::string::npos);

  // Asked about before it arrived: never applied afterwards.
  EXPECT_EQ(outcome(askedFirst), R"({"State":"not-applied"})");
  // Uses job 71, not the stored 70, so a key violation cannot be what refuses it.
  const std::string other =
      R"({"Changes":[{"UpdateKind":"ukInsert","New":{"JOBID":71,"JOBNAME":"n","DESCRIPTION":"d","JOBCMD":null}}]})";
  EXPECT_NE(message([&] { apply(other, askedFirst); }).find("were not applied"), std::string::npos);
  EXPECT_EQ(JobName(71), "<none>");

  // Both methods check the id: ABC is too short and in capitals, while the row of G has the right
  // length but the wrong characters.
  EXPECT_EQ(message([&] { outcome("ABC"); }), "The apply id must be 32 lowercase hexadecimal digits");
  EXPECT_EQ(message([&] { apply(insert, std::string(32, 'G')); }), "The apply id must be 32 lowercase hexadecimal digits");
}
