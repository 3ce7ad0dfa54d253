// Unapplied changes kept on disk between sessions: what one session writes, which login a
// later one finds it for, and what becomes of files that cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "JobsFixture.h"
#include "TempFolder.h"
#include "container/PendingChanges.h"

namespace ds::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the journal's bytes exact for spoiling and comparing. A file that cannot be
// opened reads as an empty string, not an error.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes of a journal's records: while it is open the file also holds the tail grown ahead.
size_t Records(const fs::path& journal) { return TJournalCodec::Read(ReadWholeFile(journal)).End; }

// Each test plays successive client runs: a session edits, its object is destroyed without
// applying, and a new session on the same folder sees only what reached the disk.
class PendingChangesTest : public JobsTest {
 protected:
  // A session: a jobs dataset of the provider, watched by its own pending changes.
  struct TSession {
    TClientDataSet Jobs;
    // Declared after the dataset, so it is destroyed before the dataset it watches.
    TPendingChanges Pending;
    std::vector<std::string> WriteErrors;
  };
  // SetLogin runs before Open, and what it found on disk goes to the caller through kept. Nothing
  // is restored here: a test calls Restore or Discard itself, as the user's answer would.
  std::unique_ptr<TSession> Session(const std::string& user = "alice", const std::string& port = "211",
                                    TKeptChanges* kept = nullptr) {
    auto s = std::make_unique<TSession>();
    s->Jobs.SetName("CDSJobs");
    s->Jobs.SetProviderName("DSPJob");
    s->Jobs.SetRemoteServer(&Server);
    AddJobsFields(s->Jobs);
    s->Pending.SetFolder(Folder());
    s->Pending.Attach(s->Jobs, "TDMMainServerModule");
    // The callback holds a raw pointer to the session. The session lives on the heap, so that
    // pointer stays good when the unique_ptr is returned.
    s->Pending.OnWriteError = [p = s.get()](const std::string& e) { p->WriteErrors.push_back(e); };
    const TKeptChanges k = s->Pending.SetLogin(user, "localhost", port);
    if (kept) *kept = k;
    s->Jobs.Open();
    return s;
  }
  // Walks from the first record, so the cursor ends on the renamed job. The method must return
  // void because FAIL() leaves by a plain return; it ends only this helper, and the calling test
  // goes on.
  static void Rename(TClientDataSet& jobs, int id, const std::string& name) {
    for (jobs.First(); !jobs.Eof(); jobs.Next()) {
      if (jobs.FieldByName("JOBID")->AsInteger() != id) continue;
      jobs.Edit();
      jobs.FieldByName("JOBNAME")->SetAsString(name);
      jobs.Post();
      return;
    }
    FAIL() << "no job " << id;
  }
  // Two levels below the temporary folder, so that a test can block the path by putting a file at
  // "data".
  std::string Folder() const { return (Temp.Path() / "data" / "pending").string(); }
  // A folder not made yet counts as no files. Directory iteration has no set order, hence the
  // sort.
  std::vector<fs::path> Files() const {
    std::vector<fs::path> files;
    if (!fs::exists(Folder())) return files;
    for (const auto& e : fs::directory_iterator(Folder())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  TTempFolder Temp{"ds-pending"};
};

TEST_F(PendingChangesTest, APostIsOnDiskAtOnceInAPrivateFileAndALaterSessionGetsItBack) {
  {
    auto first = Session();
    Rename(first->Jobs, 2, "Mail all");
    ASSERT_EQ(Files().size(), 1u);
    EXPECT_EQ(fs::status(Files()[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    // Measured by where the records end, so the difference is just what the second post added.
    const size_t before = Records(Files()[0]);
    Rename(first->Jobs, 3, "Clean all");
    EXPECT_LT(Records(Files()[0]) - before, 200u);  // one record, not the table
  }  // the session ends without its changes applied, as a killed client's would
  TKeptChanges kept;
  auto second = Session("alice", "211", &kept);
  EXPECT_EQ(kept.Count, 2);
  EXPECT_GT(kept.LatestMs, 0);
  EXPECT_TRUE(kept.Notes.empty());
  EXPECT_EQ(second->Jobs.ChangeCount(), 0);  // nothing before the user's answer
  EXPECT_TRUE(second->Pending.Restore().empty());
  EXPECT_EQ(second->Jobs.ChangeCount(), 2);
  EXPECT_EQ(second->Jobs.ApplyUpdates(-1), 0);
  EXPECT_EQ(ServerJob(2)[1], TVariant("Mail all"));
  EXPECT_EQ(ServerJob(3)[1], TVariant("Clean all"));
  EXPECT_TRUE(Files().empty());  // an empty log leaves no file
}

TEST_F(PendingChangesTest, KeptForLaterTheyStayKeptAndADiscardRemovesThem) {
  // The temporary session lives until the end of this statement, so by the next line only its file
  // is left.
  Rename(Session()->Jobs, 1, "Backup all");
  {
    auto second = Session();
    second->Pending.Restore();  // keep for later, then another edit, then a crash
    Rename(second->Jobs, 3, "Clean all");
  }
  TKeptChanges kept;
  auto third = Session("alice", "211", &kept);
  // The restored rename of job 1 plus the new one of job 3: restoring neither drops the old change
  // from disk nor counts it twice.
  EXPECT_EQ(kept.Count, 2);
  third->Pending.Discard();
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(third->Jobs.ChangeCount(), 0);
  // Run only for what SetLogin reports; it must overwrite the 2 left in kept with 0.
  Session("alice", "211", &kept);
  EXPECT_EQ(kept.Count, 0);
}

TEST_F(PendingChangesTest, AnotherUserOrServerNeitherSeesNorTouchesThem) {
  Rename(Session()->Jobs, 1, "Backup all");
  // Each pair differs from alice at port 211 in one respect: the user, the port, or only the
  // letter case of the name.
  for (const auto& [user, port] : {std::pair{"bob", "211"}, std::pair{"alice", "2211"}, std::pair{"Alice", "211"}}) {
    SCOPED_TRACE(std::string(user) + "@" + port);
    TKeptChanges kept;
    auto other = Session(user, port, &kept);
    EXPECT_EQ(kept.Count, 0);
    EXPECT_TRUE(kept.Notes.empty());
    EXPECT_TRUE(other->Pending.Restore().empty());
    EXPECT_EQ(other->Jobs.ChangeCount(), 0);
  }
  // The other three sessions made no edits and so left no files; the one here is alice's.
  ASSERT_EQ(Files().size(), 1u);
  TKeptChanges kept;
  Session("alice", "211", &kept);
  EXPECT_EQ(kept.Count, 1);
}

TEST_F(PendingChangesTest, AFileThatCannotBeUsedIsSetAsideWithOneLineAndTheSessionGoesOn) {
  // The journal of bob's session, for copying under alice's name.
  Rename(Session("bob")->Jobs, 1, "Bob's");
  const fs::path bobs = Files().at(0);
  const std::string bobsBytes = ReadWholeFile(bobs);
  // Removed so that Files().at(0) in the cases below can only be alice's journal.
  fs::remove(bobs);
  // Spoil changes the journal's bytes in place; Note is the part of the message that must then
  // appear.
  struct TCase {
    const char* Name;
    std::function<void(std::string&)> Spoil;
    const char* Note;
  };
  const std::vector<TCase> cases = {
      {"a flipped byte", [](std::string& b) { b[b.size() - 10] ^= 0x40; }, "damaged (a checksum does not match)"},
      {"a newer format", [](std::string& b) { b[8] = 9; }, "written by a newer client (format 9)"},
      {"another login's file under this name", [&](std::string& b) { b = bobsBytes; }, "belong to another login"},
      {"no journal at all", [](std::string& b) { b = "garbage"; }, "damaged (not a journal)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The case before leaves two files, the set-aside one and a fresh journal. Both must go, or
    // at(0) and the count of 2 below would be wrong.
    for (const fs::path& f : Files()) fs::remove(f);
    Rename(Session()->Jobs, 2, "Mail all");
    const fs::path journal = Files().at(0);
    std::string bytes = ReadWholeFile(journal);
    c.Spoil(bytes);
    // The temporary stream is flushed and closed at the end of this statement, before the next
    // session reads the file.
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
    TKeptChanges kept;
    auto next = Session("alice", "211", &kept);
    EXPECT_EQ(kept.Count, 0);
    ASSERT_EQ(kept.Notes.size(), 1u);
    EXPECT_NE(kept.Notes[0].find(c.Note), std::string::npos) << kept.Notes[0];
    EXPECT_NE(kept.Notes[0].find(journal.string() + ".unreadable-"), std::string::npos) << kept.Notes[0];
    // The file has already been moved away at login, before this session's first edit needs the
    // same name.
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(next->Jobs.ChangeCount(), 0);
    Rename(next->Jobs, 3, "Clean all");  // the session keeps its own changes afresh
    EXPECT_EQ(ReadWholeFile(journal).empty(), false);
    EXPECT_EQ(Files().size(), 2u);  // the set-aside file stays for whoever wants to look
  }
}

TEST_F(PendingChangesTest, AnEmptyFileIsNoChangesAndGoesAway) {
  Rename(Session()->Jobs, 2, "Mail all");
  const fs::path journal = Files().at(0);
  std::ofstream(journal, std::ios::trunc);  // what a power cut soon after its making can leave
  TKeptChanges kept;
  auto next = Session("alice", "211", &kept);
  EXPECT_EQ(kept.Count, 0);
  EXPECT_TRUE(kept.Notes.empty());
  // Gone without any edit or Discard, and unlike a damaged file it leaves neither a note nor a
  // set-aside copy.
  EXPECT_TRUE(Files().empty());
}

TEST_F(PendingChangesTest, OneChangeInALargeDatasetWritesThatChangeOnly) {
  TFakeTable& t = Server.Tables["DSPJob"];
  // Added to jobs 1 to 3 before the session opens, since Open is what loads the rows: 100000 in
  // all.
  for (int id = 4; id <= 100000; ++id) t.Rows.push_back({id, "Job", "A job of the large table", TVariant::Null()});
  auto s = Session();
  Rename(s->Jobs, 1, "Backup all");
  // Counts from the start of the file, so the limit covers whatever precedes the first record as
  // well. Anything written per row would far exceed it.
  EXPECT_LT(Records(Files().at(0)), 600u);
}

TEST_F(PendingChangesTest, AFolderThatCannotBeWrittenIsReportedOnceAndTheEditsStayInMemory) {
  // With a plain file at "data", the folder "pending" cannot be made beneath it, so keeping the
  // changes fails.
  std::ofstream(Temp.Path() / "data") << "a file where the folder should be";
  auto s = Session();
  Rename(s->Jobs, 1, "Backup all");
  Rename(s->Jobs, 2, "Mail all");
  // Two posts fail to reach the disk, but only one error is passed on.
  ASSERT_EQ(s->WriteErrors.size(), 1u);
  EXPECT_NE(s->WriteErrors[0].find("cannot be kept on disk"), std::string::npos) << s->WriteErrors[0];
  EXPECT_EQ(s->Jobs.ChangeCount(), 2);
}

}  // namespace
}  // namespace ds::test
