// The change journal's bytes (what a reader makes of every cut and every damage) and the
// client dataset's side of it: reading its log's entries and putting kept ones back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "JobsFixture.h"
#include "TempFolder.h"
#include "platform/db/ChangeJournal.h"
#include "platform/db/JournalCodec.h"

namespace ds::test {
namespace {

TJournalHeader Header() {
  TJournalHeader h{"CDSJobs", "TDMMainServerModule", "DSPJob", "alice", "localhost", "211", {}};
  h.Fields = {{"JOBID", ftInteger}, {"JOBNAME", ftString}, {"DESCRIPTION", ftString}, {"JOBCMD", ftString}};
  return h;
}

TJournalRow Row(uint32_t row, TJournalRowState state, std::vector<TVariant> originals, std::vector<TVariant> values) {
  return {row, state, 1000 + row, std::move(originals), std::move(values)};
}

std::vector<TVariant> Job(int id, const char* name) { return {id, name, "d", TVariant::Null()}; }

// A journal of five records, with the number of live rows after each: insert 7, modify 1,
// modify 1 again, an apply id, row 7 gone.
struct TSample {
  std::string Bytes;
  std::vector<size_t> Ends;  // where each record ends
};

TSample Sample() {
  TSample s;
  TJournalCodec::AppendStart(s.Bytes, Header());
  s.Ends.push_back(s.Bytes.size());
  TJournalCodec::AppendRow(s.Bytes, Row(7, TJournalRowState::Inserted, {}, Job(9, "New")));
  s.Ends.push_back(s.Bytes.size());
  TJournalCodec::AppendRow(s.Bytes, Row(1, TJournalRowState::Modified, Job(1, "Backup"), Job(1, "Backup all")));
  s.Ends.push_back(s.Bytes.size());
  TJournalCodec::AppendRow(s.Bytes, Row(1, TJournalRowState::Modified, Job(1, "Backup"), Job(1, "Backup \xE9t\xE9")));
  s.Ends.push_back(s.Bytes.size());
  TJournalCodec::AppendApplyId(s.Bytes, "0123456789abcdef0123456789abcdef");
  s.Ends.push_back(s.Bytes.size());
  TJournalCodec::AppendRow(s.Bytes, Row(7, TJournalRowState::Gone, {}, {}));
  s.Ends.push_back(s.Bytes.size());
  return s;
}

void ExpectSameState(const TJournalContent& c, const TJournalContent& expected) {
  ASSERT_EQ(c.Rows.size(), expected.Rows.size());
  for (size_t i = 0; i < c.Rows.size(); ++i) {
    EXPECT_EQ(c.Rows[i].Row, expected.Rows[i].Row);
    EXPECT_EQ(c.Rows[i].Values, expected.Rows[i].Values);
  }
  EXPECT_EQ(c.ApplyId, expected.ApplyId);
}

TEST(JournalCodec, TheChecksumIsCrc32cWhicheverWayItIsComputed) {
  EXPECT_EQ(TJournalCodec::Crc32("123456789"), 0xE3069283u);  // the check value of CRC-32C
  std::string bytes;
  for (int n = 0; n < 300; ++n) {
    EXPECT_EQ(TJournalCodec::Crc32(bytes), TJournalCodec::Crc32Portable(bytes)) << n;
    bytes.push_back(static_cast<char>(n * 37 + 11));
  }
}

TEST(JournalCodec, TheLatestStateOfEachRowWinsInTheOrderRowsEntered) {
  const TJournalContent c = TJournalCodec::Read(Sample().Bytes);
  EXPECT_EQ(c.Header, Header());
  ASSERT_EQ(c.Rows.size(), 1u);  // row 7 left again
  EXPECT_EQ(c.Rows[0].Row, 1u);
  EXPECT_EQ(c.Rows[0].State, TJournalRowState::Modified);
  EXPECT_EQ(c.Rows[0].Originals, Job(1, "Backup"));
  EXPECT_EQ(c.Rows[0].Values, Job(1, "Backup \xE9t\xE9"));
  EXPECT_EQ(c.ApplyId, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(c.LatestMs, 1007);
  EXPECT_FALSE(c.CutShort);
}

TEST(JournalCodec, EveryValueKindComesBackAsItWas) {
  std::string bytes;
  TJournalHeader h = Header();
  h.Fields = {{"A", ftInteger}, {"B", ftLargeint}, {"C", ftFloat}, {"D", ftBoolean}, {"E", ftDateTime}, {"F", ftWideString}};
  TJournalCodec::AppendStart(bytes, h);
  const std::vector<TVariant> values = {int32_t{-5}, int64_t{1} << 40, 0.1, true, TVariant::FromDateTime(45000.25),
                                        std::string("a\0b", 3)};
  TJournalCodec::AppendRow(bytes, Row(3, TJournalRowState::Inserted, {}, values));
  const std::vector<TVariant> nulls(6, TVariant::Null());
  TJournalCodec::AppendRow(bytes, Row(4, TJournalRowState::Deleted, nulls, {}));
  // New values the same as the originals are written as such; 0 and -0 are not the same.
  std::vector<TVariant> changed = values;
  changed[2] = -0.0;
  changed[5] = TVariant::Null();
  std::vector<TVariant> originals = values;
  originals[2] = 0.0;
  TJournalCodec::AppendRow(bytes, Row(5, TJournalRowState::Modified, originals, changed));
  const TJournalContent c = TJournalCodec::Read(bytes);
  ASSERT_EQ(c.Rows.size(), 3u);
  EXPECT_EQ(c.Rows[0].Values, values);
  EXPECT_EQ(c.Rows[0].Values[4].VarType(), TVarType::varDate);
  EXPECT_EQ(c.Rows[1].Originals, nulls);
  EXPECT_EQ(c.Rows[2].Originals, originals);
  EXPECT_EQ(c.Rows[2].Values, changed);
  EXPECT_EQ(c.Rows[2].Values[0].VarType(), TVarType::varInteger);
  EXPECT_TRUE(std::signbit(c.Rows[2].Values[2].AsFloat()));
  EXPECT_FALSE(std::signbit(c.Rows[2].Originals[2].AsFloat()));
}

// A child appends rows to a journal grown a page at a time until it is killed at a random
// moment (inside a record, a frame, or the growth of the file): the file then holds every
// row whose append had returned, at most the one under way besides, and nothing torn.
TEST(ChangeJournal, AKillWhileAppendingAndGrowingLeavesWholeRecordsOnly) {
  TTempFolder temp("ds-journal-kill");
  std::mt19937 random(std::random_device{}());
  auto* appended = static_cast<std::atomic<uint32_t>*>(
      ::mmap(nullptr, sizeof(std::atomic<uint32_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(appended, MAP_FAILED);
  const auto jobOf = [](uint32_t i) { return Job(static_cast<int>(i), std::string(i % 200, 'a' + i % 26).c_str()); };
  for (int round = 0; round < 16; ++round) {
    const std::string path = (temp.Path() / ("round" + std::to_string(round) + ".journal")).string();
    appended->store(0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TChangeJournal journal(path, 4096, 4096);
      std::string start;
      TJournalCodec::AppendStart(start, Header());
      journal.Rewrite(start);
      for (uint32_t i = 0; i < 2000000; ++i) {
        journal.Append([&](TJournalSink& out) {
          TJournalCodec::AppendRow(out, Row(i, TJournalRowState::Inserted, {}, jobOf(i)));
        });
        appended->store(i + 1);
      }
      ::_exit(3);
    }
    const uint32_t target = std::uniform_int_distribution<uint32_t>(20, 5000)(random);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (appended->load() < target && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended otherwise: " << status;
    const uint32_t returned = appended->load();
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(returned) + " appends");
    ASSERT_GE(returned, target);
    const TJournalContent c = TJournalCodec::Read(TChangeJournal::ReadFile(path));
    ASSERT_TRUE(c.Rows.size() == returned || c.Rows.size() == returned + 1) << c.Rows.size();
    for (uint32_t i = 0; i < c.Rows.size(); ++i) {
      ASSERT_EQ(c.Rows[i].Row, i);
      ASSERT_EQ(c.Rows[i].Values, jobOf(i));
    }
  }
  ::munmap(appended, sizeof(std::atomic<uint32_t>));
}

// A crash can stop the writer at any byte of a record: the reader then sees every record
// before it and nothing of it, never a torn row.
TEST(JournalCodec, ACutAtAnyByteGivesTheStateBeforeTheCutRecord) {
  const TSample s = Sample();
  std::vector<TJournalContent> whole;  // the state after each complete record
  for (size_t end : s.Ends) whole.push_back(TJournalCodec::Read(std::string_view(s.Bytes).substr(0, end)));
  for (size_t cut = s.Ends[0] + 1; cut < s.Bytes.size(); ++cut) {
    size_t k = 0;
    while (k + 1 < s.Ends.size() && s.Ends[k + 1] <= cut) ++k;
    const TJournalContent c = TJournalCodec::Read(std::string_view(s.Bytes).substr(0, cut));
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(c.CutShort, cut != s.Ends[k]);
    EXPECT_EQ(c.End, s.Ends[k]);
    ExpectSameState(c, whole[k]);
  }
}

// The file is grown ahead of its records (a zero tail) and a record's frame is stored after
// its payload, the checksum before the length: a writer stopped after any byte of the
// payload, or before the length, leaves the state before it.
TEST(JournalCodec, AWriterStoppedInsideTheGrownTailLeavesTheStateBeforeTheRecord) {
  const TSample s = Sample();
  const std::string tail(300, '\0');
  for (size_t k = 1; k < s.Ends.size(); ++k) {
    const size_t begin = s.Ends[k - 1], end = s.Ends[k];
    const TJournalContent before = TJournalCodec::Read(s.Bytes.substr(0, begin));
    for (size_t stored = 0; stored <= end - begin - 8; ++stored) {
      SCOPED_TRACE("record " + std::to_string(k) + ", " + std::to_string(stored) + " bytes stored");
      const std::string payload = s.Bytes.substr(begin + 8, stored);
      const TJournalContent c = TJournalCodec::Read(s.Bytes.substr(0, begin) + std::string(8, '\0') + payload + tail);
      EXPECT_EQ(c.End, begin);
      EXPECT_EQ(c.CutShort, payload.find_first_not_of('\0') != std::string::npos);
      ExpectSameState(c, before);
    }
    const std::string checksumOnly =
        s.Bytes.substr(0, begin) + std::string(4, '\0') + s.Bytes.substr(begin + 4, end - begin - 4);
    const TJournalContent c = TJournalCodec::Read(checksumOnly + tail);
    EXPECT_EQ(c.End, begin);
    ExpectSameState(c, before);
    const TJournalContent after = TJournalCodec::Read(s.Bytes.substr(0, end) + tail);
    EXPECT_EQ(after.End, end);
    EXPECT_FALSE(after.CutShort);
    ExpectSameState(after, TJournalCodec::Read(s.Bytes.substr(0, end)));
  }
}

// Files of the first format (fixed-width numbers, no tail) are still read.
TEST(JournalCodec, AJournalOfTheFirstFormatIsStillRead) {
  const auto u32 = [](uint32_t v) {
    std::string b;
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return b;
  };
  const auto text = [&](const std::string& t) { return u32(static_cast<uint32_t>(t.size())) + t; };
  const auto record = [&](const std::string& payload) {
    return u32(static_cast<uint32_t>(payload.size())) + u32(TJournalCodec::Crc32(payload)) + payload;
  };
  const std::string header = "H" + text("CDSJobs") + text("TDMMainServerModule") + text("DSPJob") + text("alice") +
                             text("localhost") + text("211") + u32(2) + text("JOBID") + u32(ftInteger) +
                             text("JOBNAME") + u32(ftString);
  const std::string row = std::string("R") + u32(5) + "\x01" + u32(1234) + u32(0) + u32(2) + "\x02" + u32(1) + "\x06" +
                          text("Backup") + u32(2) + "\x02" + u32(1) + "\x06" + text("Backup all");
  const std::string v1 = std::string("DSPENDJ\n") + u32(1) + record(header) + record(row) + record("A" + text("id-1"));
  const TJournalContent c = TJournalCodec::Read(v1);
  EXPECT_EQ(c.Header.User, "alice");
  ASSERT_EQ(c.Rows.size(), 1u);
  EXPECT_EQ(c.Rows[0].Row, 5u);
  EXPECT_EQ(c.Rows[0].TimeMs, 1234);
  EXPECT_EQ(c.Rows[0].Originals, (std::vector<TVariant>{1, "Backup"}));
  EXPECT_EQ(c.Rows[0].Values, (std::vector<TVariant>{1, "Backup all"}));
  EXPECT_EQ(c.ApplyId, "id-1");
  // A zero tail is no part of that format.
  EXPECT_THROW(TJournalCodec::Read(v1 + std::string(16, '\0')), EJournalUnreadable);
}

TEST(JournalCodec, DamagedShortAndNewerFilesAreRefusedWithTheirReason) {
  const TSample s = Sample();
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Reason;
    bool Newer;
  };
  std::string flipped = s.Bytes;
  flipped[s.Ends[2] - 3] ^= 0x20;  // inside the first modify, followed by whole records
  std::string flippedLast = s.Bytes;
  flippedLast[s.Bytes.size() - 1] ^= 1;
  std::string newer = s.Bytes;
  newer[8] = 3;
  std::string zero = s.Bytes;
  zero[8] = 0;
  std::string huge = s.Bytes.substr(0, s.Ends[0]) + std::string("\xff\xff\xff\x7f\0\0\0\0", 8);
  const std::vector<TCase> cases = {
      {"empty", "", "not a journal", false},
      {"another file", "hello world, not ours", "not a journal", false},
      {"start cut short", s.Bytes.substr(0, 10), "not a journal", false},
      {"header cut short", s.Bytes.substr(0, s.Ends[0] - 1), "no header", false},
      {"flipped byte", flipped, "checksum", false},
      {"flipped byte in the last record", flippedLast, "checksum", false},
      {"newer format", newer, "newer client (format 3)", true},
      {"format 0", zero, "format 0", false},
      {"a record too large to be one", huge, "too large", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      TJournalCodec::Read(c.Bytes);
      ADD_FAILURE() << "read";
    } catch (const EJournalUnreadable& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
      EXPECT_EQ(e.Newer(), c.Newer);
    }
  }
}

TEST(JournalCodec, RecordsWhoseContentsLieAboutTheirSizeAreDamage) {
  // Well framed (length and checksum right) but inside them the counts do not fit.
  std::string base;
  TJournalCodec::AppendStart(base, Header());
  const auto frame = [&base](std::string payload) {
    std::string out = base;
    const uint32_t n = static_cast<uint32_t>(payload.size()), crc = TJournalCodec::Crc32(payload);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    return out + payload;
  };
  const std::string row = std::string("R") + std::string(4, '\0') + "\x01" + std::string(8, '\0');
  for (const std::string& payload : {std::string("Z"), row + std::string("\x04\0\0\0", 4),
                                     row + std::string("\x09\0\0\0", 4) + std::string(40, '\1'),
                                     std::string("A\xff\xff\xff\xff", 5), std::string("R\0\0\0\0\x07", 6)}) {
    EXPECT_THROW(TJournalCodec::Read(frame(payload)), EJournalUnreadable);
  }
}

// ---- the dataset's side ------------------------------------------------------------------

class RestoreTest : public JobsTest {
 protected:
  void Edit(int id, const char* name) {
    GoToJob(id);
    Jobs.Edit();
    Jobs.FieldByName("JOBNAME")->SetAsString(name);
    Jobs.Post();
  }
  // Opens the jobs and changes each way: job 2 renamed, job 9 added, job 3 deleted.
  void MakeThreeChanges() {
    Jobs.Open();
    Edit(2, "Mail all");
    Jobs.Append();
    Jobs.FieldByName("JOBID")->SetAsInteger(9);
    Jobs.FieldByName("JOBNAME")->SetAsString("Nine");
    Jobs.FieldByName("DESCRIPTION")->SetAsString("n");
    Jobs.Post();
    GoToJob(3);
    Jobs.Delete();
  }
  // A fresh dataset of the same provider, opened, with the first one's log put back.
  std::unique_ptr<TClientDataSet> Reopened(const std::vector<TLoggedChange>& kept) {
    auto again = std::make_unique<TClientDataSet>();
    again->SetName("CDSJobs");
    again->SetProviderName("DSPJob");
    again->SetRemoteServer(&Server);
    AddJobsFields(*again);
    again->Open();
    again->RestoreChanges(kept);
    return again;
  }
};

TEST_F(RestoreTest, KeptChangesComeBackAndApplyAsTheyWouldHave) {
  MakeThreeChanges();
  const std::vector<TLoggedChange> kept = Jobs.LoggedChanges();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].Status, TUpdateStatus::usModified);
  EXPECT_EQ(kept[0].Originals[1], TVariant("Mail"));
  EXPECT_EQ(kept[0].Values[1], TVariant("Mail all"));
  EXPECT_TRUE(kept[1].Originals.empty());
  EXPECT_TRUE(kept[2].Values.empty());

  auto again = Reopened(kept);
  EXPECT_EQ(again->ChangeCount(), 3);
  EXPECT_EQ(again->RecordCount(), 3);  // 1, 2 and 9; 3 is deleted
  std::vector<TUpdateStatus> marks;
  for (int r = 1; r <= again->RecordCount(); ++r) marks.push_back(again->UpdateStatusAt(r));
  EXPECT_EQ(marks, (std::vector<TUpdateStatus>{TUpdateStatus::usUnmodified, TUpdateStatus::usModified,
                                               TUpdateStatus::usInserted}));
  EXPECT_EQ(again->ApplyUpdates(-1), 0);
  EXPECT_EQ(ServerJob(2)[1], TVariant("Mail all"));
  EXPECT_EQ(ServerJob(9)[1], TVariant("Nine"));
  EXPECT_THROW(ServerJob(3), std::runtime_error);
  EXPECT_EQ(again->ChangeCount(), 0);
}

// What the journal writes of a row read in place, without copies, is what it writes of a copy.
TEST_F(RestoreTest, ARowWrittenInPlaceIsWrittenAsItsCopyWouldBe) {
  MakeThreeChanges();
  const auto stateOf = [](TUpdateStatus s) {
    switch (s) {
      case TUpdateStatus::usModified: return TJournalRowState::Modified;
      case TUpdateStatus::usInserted: return TJournalRowState::Inserted;
      case TUpdateStatus::usDeleted: return TJournalRowState::Deleted;
      case TUpdateStatus::usUnmodified: break;
    }
    return TJournalRowState::Gone;
  };
  ASSERT_EQ(Jobs.LoggedRows().size(), 3u);
  for (const uint32_t row : Jobs.LoggedRows()) {
    TJournalBuffer inPlace;
    TJournalCodec::AppendRow(inPlace, Jobs.LoggedChangeView(row), 77);
    const TLoggedChange copy = Jobs.LoggedChange(row);
    std::string fromCopy;
    TJournalCodec::AppendRow(fromCopy, {row, stateOf(copy.Status), 77, copy.Originals, copy.Values});
    EXPECT_EQ(inPlace.View(), fromCopy) << row;
  }
}

TEST_F(RestoreTest, TheKeptOriginalsDecideSoAChangeMadeMeanwhileIsAConflictAndAGoneRowReturns) {
  Jobs.Open();
  Edit(1, "Mine");
  Edit(2, "Mine too");
  const std::vector<TLoggedChange> kept = Jobs.LoggedChanges();
  ServerJob(1)[1] = "Someone else's";  // changed by another user since the fetch
  auto& rows = Server.Tables["DSPJob"].Rows;
  rows.erase(rows.begin() + 1);  // job 2 deleted by another user
  auto again = Reopened(kept);
  EXPECT_EQ(again->RecordCount(), 3);  // 1, 3 and the gone 2, back as this user changed it
  std::vector<std::string> refused;
  again->OnReconcileError = [&](TDataSet&, EReconcileError& e, TUpdateKind, TReconcileAction& a) {
    refused.push_back(e.what());
    a = TReconcileAction::raSkip;
  };
  EXPECT_EQ(again->ApplyUpdates(-1), 2);
  EXPECT_EQ(refused.size(), 2u);
  EXPECT_EQ(ServerJob(1)[1], TVariant("Someone else's"));
}

TEST_F(RestoreTest, ChangesThatDoNotFitTheFieldsChangeNothing) {
  Jobs.Open();
  std::vector<TLoggedChange> kept = {{5, TUpdateStatus::usInserted, {}, {9, "x", "y", TVariant::Null()}},
                                     {6, TUpdateStatus::usModified, {1, "Backup"}, {1, "B"}}};
  EXPECT_THROW(Jobs.RestoreChanges(kept), EDatabaseError);
  EXPECT_EQ(Jobs.ChangeCount(), 0);
  EXPECT_EQ(Jobs.RecordCount(), 3);
}

// Observer calls as the journal sees them: one row per Post and Delete, the whole log after
// an apply, a cancel or a restore.
struct TObserved : IChangeLogObserver {
  std::vector<std::string> Calls;
  void RowChanged(TClientDataSet& ds, uint32_t row) override {
    Calls.push_back("row " + std::to_string(row) + " " + std::to_string(static_cast<int>(ds.LoggedChange(row).Status)));
  }
  void LogChanged(TClientDataSet& ds) override { Calls.push_back("log " + std::to_string(ds.ChangeCount())); }
};

TEST_F(RestoreTest, TheObserverHearsOfEachPostDeleteApplyCancelAndClose) {
  TObserved seen;
  Jobs.SetChangeLogObserver(&seen);
  Jobs.Open();
  Edit(1, "Backup all");
  GoToJob(1);
  Jobs.Edit();
  Jobs.Post();  // nothing changed: nothing to tell
  Jobs.Append();
  Jobs.FieldByName("JOBID")->SetAsInteger(9);
  Jobs.FieldByName("JOBNAME")->SetAsString("Nine");
  Jobs.FieldByName("DESCRIPTION")->SetAsString("n");
  Jobs.Post();
  Jobs.Delete();  // the new row leaves the log again
  Jobs.ApplyUpdates(-1);
  Edit(2, "Mail all");
  Jobs.CancelUpdates();
  Edit(2, "Mail all");
  Jobs.Close();
  EXPECT_EQ(seen.Calls, (std::vector<std::string>{"row 0 1", "row 3 2", "row 3 0", "log 0", "row 1 1", "log 0",
                                                  "row 1 1", "log 0"}));
}

}  // namespace
}  // namespace ds::test
