/*
 * Changes go into a store as rows of original and new values, and the tests check which are
 * applied, which are refused one by one, and when the whole delta is undone. The helpers build a
 * change by first reading the row's present cells from the store, so the moment a helper is called
 * decides whether its change is current or stale. Two outcomes are kept apart: a refusal is listed
 * in the result and can leave the other changes standing, while a malformed delta raises
 * EDatabaseError and writes nothing. The last test feeds the same kinds of change through
 * TChangeBatches and expects the same outcomes.
 */
#include <gtest/gtest.h>

#include "StoreFixture.h"

using namespace ds;
using namespace ds::server;

namespace {

using TCells = std::vector<std::optional<TStoreValue>>;
// A cell with no value at all means the change does not mention that field. That differs from
// TStoreValue{}, which is a NULL given on purpose.
const std::optional<TStoreValue> kAbsent;
TStoreValue Text(const char* s) { return std::string(s); }
TStoreValue Int(int64_t v) { return v; }

/// The stored job as the change's original values.
TCells Original(TStore& store, int64_t jobId) {
  TCells cells;
  store.SelectRows(JobTable(), {{{0, jobId}}, 0, 1, {}}, [&](const TStoreRow& row) {
    for (const auto& cell : row) cells.push_back(cell);
    return false;
  });
  return cells;
}

// The originals are read here, at the call. To get a stale change, build it first and alter the
// row afterwards. Of the new values only the name is set, in column 1.
TRowChange Modify(TStore& store, int64_t jobId, const char* newName) {
  return {TUpdateKind::Modify, Original(store, jobId), {kAbsent, Text(newName), kAbsent, kAbsent}};
}
// The cells follow the table's order: JOBID, JOBNAME, DESCRIPTION, JOBCMD. An insert has no
// originals, so its four old cells are all absent, and the command is an explicit NULL.
TRowChange Insert(int64_t jobId, const char* name) {
  return {TUpdateKind::Insert, TCells(4), {Int(jobId), Text(name), Text("inserted"), TStoreValue{}}};
}
TRowChange Delete(TStore& store, int64_t jobId) { return {TUpdateKind::Delete, Original(store, jobId), TCells(4)}; }

class DeltaApplyTest : public ds::server::test::StoreFixture {
 protected:
  std::string JobName(int64_t jobId) {
    auto cells = Original(*FStore, jobId);
    return cells.empty() ? "<none>" : std::get<std::string>(*cells[1]);
  }
};

}  // namespace

DS_STORE_CASES(DeltaApplyTest);

TEST_P(DeltaApplyTest, AppliesModifyInsertAndDeleteMatchingOriginalValues) {
  // Job 9 has a NULL command: the match on it must be NULL-safe.
  std::vector<TRowChange> delta{Modify(*FStore, 9, "Holidays"), Insert(40, "Fresh"), Delete(*FStore, 3)};
  TApplyResult result = FStore->ApplyChanges(JobTable(), delta, -1);
  EXPECT_EQ(result.ErrorCount, 0);
  EXPECT_FALSE(result.RolledBack);
  EXPECT_EQ(JobName(9), "Holidays");
  EXPECT_EQ(JobName(40), "Fresh");
  EXPECT_EQ(JobName(3), "<none>");
}

TEST_P(DeltaApplyTest, StaleOriginalValuesAreRefusedWithTheCurrentRow) {
  // Both changes must be built before the next statement alters jobs 2 and 4, or their originals
  // would match and nothing would be refused.
  TRowChange mine = Modify(*FStore, 2, "Mine");
  TRowChange myDelete = Delete(*FStore, 4);
  ASSERT_EQ(FStore->ApplyChanges(JobTable(), {Modify(*FStore, 2, "Theirs"), Modify(*FStore, 4, "Moved")}, -1).ErrorCount, 0);

  // The change to job 5 reads its originals now, so it is current although it stands between two
  // stale ones. With -1 as the limit, two refusals do not undo it.
  TApplyResult result = FStore->ApplyChanges(JobTable(), {mine, Modify(*FStore, 5, "Fine"), myDelete}, -1);
  ASSERT_EQ(result.ErrorCount, 2);
  ASSERT_EQ(result.Refused.size(), 2u);
  // Index is the change's place in the list counted from 0, so the delete in third place is 2.
  EXPECT_EQ(result.Refused[0].Index, 0u);
  EXPECT_EQ(result.Refused[0].Message, kRecordChangedMessage);
  ASSERT_TRUE(result.Refused[0].Current);
  EXPECT_EQ(std::get<std::string>((*result.Refused[0].Current)[1]), "Theirs");
  EXPECT_EQ(result.Refused[1].Index, 2u);
  EXPECT_EQ(result.Refused[1].Kind, TUpdateKind::Delete);
  EXPECT_EQ(JobName(2), "Theirs");
  EXPECT_EQ(JobName(5), "Fine");  // the good change in between is kept
  EXPECT_EQ(JobName(4), "Moved");

  // A row deleted by someone else has no current values.
  TRowChange late = Modify(*FStore, 6, "Late");
  // The delete comes after the change to job 6 was built, so that change looks for a row that is
  // gone.
  FStore->ApplyChanges(JobTable(), {Delete(*FStore, 6)}, -1);
  result = FStore->ApplyChanges(JobTable(), {late}, -1);
  ASSERT_EQ(result.Refused.size(), 1u);
  EXPECT_FALSE(result.Refused[0].Current);
}

TEST_P(DeltaApplyTest, RowRulesRefuseSingleChanges) {
  struct Case { const char* what; TRowChange change; const char* message; };
  TRowChange nullName = Modify(*FStore, 1, "x");
  nullName.NewValues[1] = TStoreValue{};
  // The temporary string lives until the end of this statement, and Text copies it into a string
  // of its own, so no pointer is left dangling.
  TRowChange longName = Modify(*FStore, 1, std::string(151, 'n').c_str());
  TRowChange noDescription = Insert(41, "No description");
  noDescription.NewValues[2] = kAbsent;
  TRowChange emptyName = Modify(*FStore, 1, "");
  TRowChange outsideCodePage = Insert(42, "ok");
  outsideCodePage.NewValues[3] = Text("run \xE6\x97\xA5");
  std::vector<Case> cases{
      {"null required", nullName, "Field 'JOBNAME' must have a value"},
      {"empty required", emptyName, "Field 'JOBNAME' must have a value"},
      {"outside the ANSI code page", outsideCodePage,
       "Field 'JOBCMD' holds characters that the ANSI code page (Windows-1252) cannot hold"},
      {"too long", longName, "Field 'JOBNAME' is longer than 150 characters"},
      {"missing required", noDescription, "Field 'DESCRIPTION' must have a value"},
      {"duplicate key", Insert(1, "Twin"), "Key violation: a row with this key already exists"},
  };
  // Every change goes in alone and is refused, so job 1 keeps its values and the originals read
  // above still match in later rounds.
  for (const auto& c : cases) {
    TApplyResult result = FStore->ApplyChanges(JobTable(), {c.change}, -1);
    ASSERT_EQ(result.Refused.size(), 1u) << c.what;
    EXPECT_EQ(result.Refused[0].Message, c.message) << c.what;
  }
  EXPECT_EQ(JobName(1), "Nightly check");
  // The duplicate's refusal carries the row that holds the key.
  auto result = FStore->ApplyChanges(JobTable(), {Insert(1, "Twin")}, -1);
  ASSERT_TRUE(result.Refused[0].Current);
  EXPECT_EQ(std::get<std::string>((*result.Refused[0].Current)[1]), "Nightly check");
  // 150 characters of two bytes each are still 150 characters.
  std::string wide;
  for (int i = 0; i < 150; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(FStore->ApplyChanges(JobTable(), {Modify(*FStore, 1, wide.c_str())}, -1).ErrorCount, 0);
}

// The limit is how many refusals are tolerated, and a negative one means no limit. With one
// refusal, a limit of 0 is exceeded and everything is rolled back, while a limit of 1 is only
// reached, so the good changes stay.
TEST_P(DeltaApplyTest, MaxErrorsDecidesBetweenCommitAndRollback) {
  struct Case { int maxErrors; bool rolledBack; };
  for (Case c : {Case{-1, false}, Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.maxErrors);
    // Each round needs the starting rows again: the first round leaves job 1 as "Good" and job 50
    // inserted, which would break what the second expects after its rollback.
    Fresh();
    TRowChange stale = Modify(*FStore, 2, "Stale");
    FStore->ApplyChanges(JobTable(), {Modify(*FStore, 2, "Other")}, -1);
    TApplyResult result =
        FStore->ApplyChanges(JobTable(), {Modify(*FStore, 1, "Good"), stale, Insert(50, "After")}, c.maxErrors);
    EXPECT_EQ(result.RolledBack, c.rolledBack);
    EXPECT_EQ(result.ErrorCount, 1);
    EXPECT_EQ(JobName(1), c.rolledBack ? "Nightly check" : "Good");
    EXPECT_EQ(JobName(50), c.rolledBack ? "<none>" : "After");  // a rollback stops at once
  }
}

// These faults raise even with no limit on errors, and the valid change placed before the bad one
// must not show in job 5. The four cases are text in an integer field, 2^40 in a 32-bit field, a
// missing original value, and a row of three cells instead of four.
TEST_P(DeltaApplyTest, MalformedDeltaIsRefusedWholeBeforeAnythingIsWritten) {
  TRowChange wrongType = Modify(*FStore, 1, "x");
  wrongType.NewValues[0] = Text("one");
  TRowChange outOfRange = Insert(42, "Big");
  outOfRange.NewValues[0] = Int(int64_t{1} << 40);
  TRowChange noOriginal = Modify(*FStore, 1, "x");
  noOriginal.OldValues[3] = kAbsent;
  TRowChange shortRow = Insert(43, "Short");
  shortRow.NewValues.pop_back();
  for (const TRowChange& bad : {wrongType, outOfRange, noOriginal, shortRow}) {
    EXPECT_THROW(FStore->ApplyChanges(JobTable(), {Modify(*FStore, 5, "Changed"), bad}, -1), EDatabaseError);
    EXPECT_EQ(JobName(5), "Weekly check");
  }
  try {
    FStore->ApplyChanges(JobTable(), {Modify(*FStore, 5, "Changed"), wrongType}, -1);
  } catch (const EDatabaseError& e) {
    // The message counts changes from 1, unlike Index in a refusal: the bad change is second in
    // the list.
    EXPECT_EQ(e.Message(), "Change 2 (update): field 'JOBID' must hold a 32-bit integer");
  }
}

// A broken reference is found by the store while applying, so it is a refusal in the result and
// not an exception. The row count shows that the country is still there.
TEST_P(DeltaApplyTest, ReferencesBetweenTablesAreRulesToo) {
  TCells usa;
  FStore->SelectRows(CountryTable(), {{{0, Text("USA")}}, 0, 1, {}}, [&](const TStoreRow& row) {
    for (const auto& cell : row) usa.push_back(cell);
    return false;
  });
  TApplyResult result = FStore->ApplyChanges(CountryTable(), {{TUpdateKind::Delete, usa, TCells(2)}}, -1);
  ASSERT_EQ(result.Refused.size(), 1u);
  EXPECT_EQ(result.Refused[0].Message, "The change breaks a reference between tables");
  EXPECT_EQ(FStore->CountRows(CountryTable()), 10);
}

TEST_P(DeltaApplyTest, DateTimeOriginalsMatchTheStoredValueToTheMillisecond) {
  auto employee = [&](int64_t id) {
    TCells cells;
    FStore->SelectRows(EmployeeTable(), {{{0, id}}, 0, 1, {}}, [&](const TStoreRow& row) {
      for (const auto& cell : row) cells.push_back(cell);
      return false;
    });
    return cells;
  };
  const int hired = EmployeeTable().FieldIndex("HIRE_DATE"), salary = EmployeeTable().FieldIndex("SALARY");
  // A date is a number of days, so one millisecond is 1/86400000 of a day.
  const double day = 45000.25, ms = 1.0 / 86400000.0;
  // Stored finer than a millisecond, as another writer may leave it; the client read it rounded.
  struct Case { int64_t id; double stored; double read; bool applies; };
  // Stored values are compared after rounding to the millisecond: 0.4 ms past day reads as day and
  // 0.6 ms as one millisecond later, so both apply. A full millisecond apart is a real difference
  // and is refused. The negative case checks that a half goes away from zero, to -day - ms.
  for (const Case& c : {Case{2, day + 0.4 * ms, day, true}, Case{4, day + 0.6 * ms, day + ms, true},
                        Case{5, day + ms, day, false}, Case{8, -day - 0.5 * ms, -day - ms, true}}) {
    SCOPED_TRACE(c.id);
    TCells set(6);
    set[static_cast<size_t>(hired)] = TStoreValue(c.stored);
    ASSERT_EQ(FStore->ApplyChanges(EmployeeTable(), {{TUpdateKind::Modify, employee(c.id), set}}, -1).ErrorCount, 0);
    // The row is read again after the write above, so every other original matches and the hire
    // date alone decides the outcome.
    TCells original = employee(c.id), raise(6);
    original[static_cast<size_t>(hired)] = TStoreValue(c.read);
    raise[static_cast<size_t>(salary)] = TStoreValue(1000.0);
    const TApplyResult result = FStore->ApplyChanges(EmployeeTable(), {{TUpdateKind::Modify, original, raise}}, -1);
    EXPECT_EQ(result.ErrorCount, c.applies ? 0 : 1);
  }
}

TEST_P(DeltaApplyTest, ChangesHandedOverWhileReadEndAsTheWholeListWould) {
  // What the store made of the batches: its outcome, or the fault it raised; a store may
  // give the changes back whole, to be applied as a list (nullopt).
  auto apply = [&](TChangeBatches& batches, int maxErrors, const TChangeTest& needsWhole = {}) -> std::string {
    try {
      TChangeList whole;
      std::optional<TApplyResult> result =
          FStore->ApplyChangeBatches(JobTable(), batches, maxErrors, {}, needsWhole, whole);
      if (!result) result = FStore->ApplyChangeList(JobTable(), whole, maxErrors);
      // The outcome is the number of errors, a rollback mark if there was one, and the index of
      // each refusal, as in "1 rolled back #1".
      std::string text = std::to_string(result->ErrorCount) + (result->RolledBack ? " rolled back" : "");
      for (const auto& refused : result->Refused) text += " #" + std::to_string(refused.Index);
      return text;
    } catch (const EDatabaseError& e) {
      return e.Message();
    }
  };
  const TRowChange stale = Modify(*FStore, 2, "Stale");
  FStore->ApplyChanges(JobTable(), {Modify(*FStore, 2, "Other")}, -1);
  TRowChange malformed = Modify(*FStore, 1, "x");
  malformed.OldValues[1] = kAbsent;
  auto batch = [](std::vector<TRowChange> changes) { return TChangeList(changes); };
  struct Case {
    const char* what;
    std::vector<TChangeList> batches;
    bool restartAfterFirst;
    const char* readFault;  // null: the read succeeds
    int maxErrors;
    std::string outcome;
  };
  // Every Modify in this table reads its originals while the table is built, before any case runs.
  // That works because job 1 is changed by the first case alone.
  const std::vector<Case> cases{
      {"refusal counted across batches", {batch({Modify(*FStore, 1, "A")}), batch({Insert(60, "B"), stale})}, false,
       nullptr, -1, "1 #2"},
      {"read again from the start before the first batch is taken", {batch({Insert(61, "Void")}), batch({Insert(68, "J"), stale})}, true,
       nullptr, -1, "1 #1"},
      {"a failed read", {batch({Insert(62, "C")})}, false, "The delta is not valid JSON", -1,
       "The delta is not valid JSON"},
      {"a failed read after too many refusals", {batch({stale, Insert(62, "C")})}, false, "Change 9 is not an object",
       0, "Change 9 is not an object"},
      {"too many refusals, then a malformed change", {batch({stale}), batch({Insert(63, "D"), malformed})}, false,
       nullptr, 0, "Change 3 (update) lacks the original value of field 'JOBNAME'"},
      {"too many refusals alone", {batch({Insert(64, "E"), stale}), batch({Insert(65, "F")})}, false, nullptr, 0,
       "1 rolled back #1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TChangeBatches batches;
    for (size_t i = 0; i < c.batches.size(); ++i) {
      batches.Push(c.batches[i]);
      // The batch just pushed is dropped and counting begins anew: J becomes 0 and the stale
      // change 1, hence "1 #1".
      if (i == 0 && c.restartAfterFirst) batches.Restart();
    }
    // The reader's fault outranks a rollback for too many refusals, so it must reach the store
    // even when the limit is already passed.
    batches.Finish(c.readFault ? std::make_exception_ptr(EDatabaseError(c.readFault)) : nullptr);
    EXPECT_EQ(apply(batches, c.maxErrors), c.outcome);
    EXPECT_EQ(JobName(61), "<none>");  // voided by the restart
    for (int64_t id : {62, 63, 64, 65}) EXPECT_EQ(JobName(id), "<none>");
  }
  // The cases share one store without a reset, so the rows committed by the first two must still
  // be there at the end.
  EXPECT_EQ(JobName(60), "B");
  EXPECT_EQ(JobName(68), "J");
  EXPECT_EQ(JobName(1), "A");

  // Given back whole: nothing written meanwhile is kept, and the list applies as usual.
  TChangeBatches batches;
  batches.Push(batch({Insert(66, "G")}));
  batches.Push(batch({Modify(*FStore, 1, "H"), Insert(67, "I")}));
  batches.Finish();
  // The insert of 66 comes a batch before the Modify that calls for the whole list. Had it been
  // kept, applying the list would insert 66 twice and report a key violation instead of "0".
  EXPECT_EQ(apply(batches, -1, [](const TRowChange& change) { return change.Kind == TUpdateKind::Modify; }), "0");
  EXPECT_EQ(JobName(66), "G");
  EXPECT_EQ(JobName(1), "H");
  EXPECT_EQ(JobName(67), "I");
}
