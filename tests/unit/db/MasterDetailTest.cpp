// The employees-of-a-country link: exactly which requests go out, and which rows show.
#include <gtest/gtest.h>

#include "FakeAppServer.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSource.h"

namespace ds::test {
namespace {

// A country dataset is the master and an employee dataset its detail, both fed by one fake server
// whose request log shows what each cursor move costs.
class MasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TFakeTable countries;
    countries.Columns = {{"COUNTRY", ftString, 15, true, pfInUpdate | pfInWhere | pfInKey},
                         {"CURRENCY", ftString, 10, true, kDefaultProviderFlags}};
    countries.Rows = {{"Australia", "ADollar"}, {"Canada", "CdnDlr"}, {"Fiji", "FDollar"}, {"USA", "Dollar"}};
    Server.Tables["DSPCountry"] = countries;
    TFakeTable employees;
    employees.Columns = {{"EMP_NO", ftInteger, 0, true, pfInUpdate | pfInWhere | pfInKey},
                         {"LAST_NAME", ftString, 20, false, kDefaultProviderFlags},
                         {"JOB_COUNTRY", ftString, 15, true, kDefaultProviderFlags}};
    // Australia and USA have two employees each, Canada has one and Fiji none, which gives the
    // tests a group of several rows, a single row and an empty group.
    employees.Rows = {{1, "Nelson", "USA"}, {2, "Young", "Australia"}, {3, "Lambert", "Canada"},
                      {4, "Johnson", "USA"}, {5, "Forest", "Australia"}};
    employees.FilterParam = "JOB_COUNTRY";
    Server.Tables["DSPEmployee"] = employees;

    Country.SetName("CDSCountry");
    Country.SetProviderName("DSPCountry");
    Country.SetRemoteServer(&Server);
    DSCountry.SetDataSet(&Country);
    Employee.SetName("CDSEmployee");
    Employee.SetProviderName("DSPEmployee");
    Employee.SetRemoteServer(&Server);
    Employee.SetPacketSize(0);
    Employee.SetMasterSource(&DSCountry);
    Employee.SetMasterFields("COUNTRY");
    Employee.SetIndexFieldNames("JOB_COUNTRY");
    // The parameter starts as ftWideString with Australia, and the opening request carries it in
    // that form. The row requests that follow carry the master's current value as ftString
    // instead, so the two kinds can be told apart in the log.
    Employee.Params().CreateParam(ftWideString, "JOB_COUNTRY", ptUnknown)->SetValue("Australia");
  }

  // The employee requests since the last call, as "count/options/params".
  std::vector<std::string> TakeEmployeeCalls() {
    // The whole log is cleared, country requests included. Calling this just before the step under
    // test therefore sets the starting point for the next expectation.
    std::vector<std::string> out;
    for (const auto& c : Server.GetCalls) {
      if (c.Provider == "DSPEmployee") out.push_back(std::to_string(c.Count) + "/" + std::to_string(c.Options) + "/" + c.Params);
    }
    Server.GetCalls.clear();
    return out;
  }
  std::vector<std::string> ShownNames() {
    std::vector<std::string> names;
    // Record numbers run from 1 to RecordCount(), while the value index counts columns from 0, so
    // index 1 is LAST_NAME.
    for (int r = 1; r <= Employee.RecordCount(); ++r) names.push_back(Employee.RecordValue(r, 1).AsString());
    return names;
  }

  TFakeAppServer Server;
  TClientDataSet Country;
  TDataSource DSCountry;
  TClientDataSet Employee;
};

using Calls = std::vector<std::string>;
// Opening the detail sends this with count 0 and options 1. The rows of a country are then asked
// for separately with count -1 and options 0, as built by Fetch.
const std::string kOpen = "0/1/JOB_COUNTRY:ftWideString=Australia;";
std::string Fetch(const std::string& country) { return "-1/0/JOB_COUNTRY:ftString=" + country + ";"; }

// Fetched rows stay in the detail dataset and the link only chooses which of them show. Going back
// to Australia therefore sends nothing, yet Young and Forest appear again with the cursor on the
// first of them.
TEST_F(MasterDetailTest, OpenFetchesTheCurrentCountryAndMovingFetchesOnlyNewOnes) {
  Country.Open();
  TakeEmployeeCalls();
  Employee.Open();
  EXPECT_EQ(TakeEmployeeCalls(), (Calls{kOpen, Fetch("Australia")}));
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Young", "Forest"}));
  EXPECT_EQ(Employee.RecNo(), 1);

  Country.Next();  // Canada
  EXPECT_EQ(TakeEmployeeCalls(), (Calls{Fetch("Canada")}));
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Lambert"}));

  Country.First();  // back to Australia: already held
  EXPECT_EQ(TakeEmployeeCalls(), Calls{});
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Young", "Forest"}));
  EXPECT_EQ(Employee.FieldByName("LAST_NAME")->AsString(), "Young");
}

// Five moves give four requests. Fiji is asked for on each of its three visits because an empty
// answer leaves no rows to recognise it by, USA is asked for once, and Australia was already
// fetched when the detail opened.
TEST_F(MasterDetailTest, ACountryWithoutEmployeesIsAskedForEachTimeItBecomesCurrent) {
  Country.Open();
  Employee.Open();
  TakeEmployeeCalls();
  Country.SetRecNo(3);  // Fiji
  Country.SetRecNo(4);  // USA
  Country.SetRecNo(3);
  Country.SetRecNo(1);  // Australia, held
  Country.SetRecNo(3);
  EXPECT_EQ(TakeEmployeeCalls(), (Calls{Fetch("Fiji"), Fetch("USA"), Fetch("Fiji"), Fetch("Fiji")}));
  EXPECT_TRUE(Employee.IsEmpty());
}

// Without a current country the opening request still goes out, but no row request follows it. A
// country being appended has no key yet, so it sends nothing either.
TEST_F(MasterDetailTest, EmptyOrInsertingMasterFetchesNothingAndShowsNoRows) {
  Server.Tables["DSPCountry"].Rows.clear();
  Country.Open();
  Employee.Open();
  EXPECT_EQ(TakeEmployeeCalls(), (Calls{kOpen}));
  EXPECT_TRUE(Employee.IsEmpty());
  Country.Append();
  EXPECT_EQ(TakeEmployeeCalls(), Calls{});
  EXPECT_TRUE(Employee.IsEmpty());
}

// The test never calls Post: moving the master does it, which is why the state is back to dsBrowse
// with one logged change. On the return to Australia the edited name shows, so the held rows
// include the pending edit.
TEST_F(MasterDetailTest, APendingDetailEditIsPostedBeforeTheMasterMoves) {
  Country.Open();
  Employee.Open();
  Employee.Edit();
  Employee.FieldByName("LAST_NAME")->SetAsString("Younger");
  Country.Next();
  EXPECT_EQ(Employee.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Employee.ChangeCount(), 1);
  Country.First();
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Younger", "Forest"}));
}

// The link fills JOB_COUNTRY from the master's current row. This does not count as an edit, so the
// new record is still unmodified.
TEST_F(MasterDetailTest, NewDetailRecordTakesTheMastersKey) {
  Country.Open();
  Employee.Open();
  Employee.Append();
  EXPECT_EQ(Employee.FieldByName("JOB_COUNTRY")->AsString(), "Australia");
  EXPECT_FALSE(Employee.Modified());
}

// The delete is one pending change, and closing discards it together with the held rows. The
// second open must therefore repeat both requests, and both Australian employees are back. Its
// opening request again carries ftWideString, so the row requests of the first round did not alter
// the stored parameter's type.
TEST_F(MasterDetailTest, CloseAndOpenFetchAgainAndDropChanges) {
  Country.Open();
  Employee.Open();
  Employee.Delete();
  Country.Close();
  Employee.Close();
  EXPECT_EQ(Employee.ChangeCount(), 0);
  TakeEmployeeCalls();
  Country.Open();
  Employee.Open();
  EXPECT_EQ(TakeEmployeeCalls(), (Calls{kOpen, Fetch("Australia")}));
  EXPECT_EQ(Employee.RecordCount(), 2);
}

}  // namespace
}  // namespace ds::test
