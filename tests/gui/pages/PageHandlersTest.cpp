// The page handlers that are wired already, against the real server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include <filesystem>
#include <memory>

#include "container/DMClient.h"
#include "pages/DBXReaderPage.h"
#include "pages/MasterDetailPage.h"
#include "pages/ServerMethodsPage.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/RecordingDialogService.h"
#include "proxy/DSClientProxy.h"
#include "support/DsServerProcess.h"

namespace ds {
namespace {

class PageHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(test::TDsServerProcess::BinaryPath()))
      GTEST_SKIP() << "dsserver is not built";
    test::TDsServerOptions options;
    options.ExtraArgs = {"--fixed-clock", "2024-03-05 14:07:09"};
    Server = std::make_unique<test::TDsServerProcess>(options);
    Connect(Container);
    DSJobs.SetDataSet(Container.CDSJobs.get());
    DSCountry.SetDataSet(Container.CDSCountry.get());
    DSEmployee.SetDataSet(Container.CDSEmployee.get());
    Container.SetEmployeeMasterSource(&DSCountry);
    for (QWidget* page : {static_cast<QWidget*>(&Methods), static_cast<QWidget*>(&MasterDetail),
                          static_cast<QWidget*>(&Reader)})
      page->show();
    Methods.SetContainer(&Container);
    Methods.SetDataSource(DSJobs);
    MasterDetail.SetContainer(&Container);
    MasterDetail.SetDataSources(DSCountry, DSEmployee);
    Reader.SetContainer(&Container);
  }
  void TearDown() override { Container.SetEmployeeMasterSource(nullptr); }

  void Connect(TDMClientContainer& container) {
    TNameValueList& params = container.MyDSServer->Params();
    params.SetValue("HostName", "127.0.0.1");
    params.SetValue("Port", std::to_string(Server->Port()));
    params.SetValue("DSAuthenticationUser", Server->User());
    params.SetValue("DSAuthenticationPassword", Server->Password());
    container.MyDSServer->Open();
  }
  static void Click(QWidget& page, const char* name) {
    auto* button = page.findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> texts;
    for (const TDialogCall& call : Dialogs.Calls(TDialogKind::Exception)) texts.push_back(call.Text);
    return texts;
  }

  TRecordingDialogService Dialogs;
  TScopedDialogService Scope{Dialogs};
  std::unique_ptr<test::TDsServerProcess> Server;
  TDMClientContainer Container;
  TDataSource DSJobs, DSCountry, DSEmployee;
  TServerMethodsPage Methods;
  TMasterDetailPage MasterDetail;
  TDBXReaderPage Reader;
};

TEST_F(PageHandlersTest, ServerDateTimeGoesIntoTheLabelAndAClosedConnectionLeavesIt) {
  auto* label = Methods.findChild<QLabel*>("LBDateTime");
  Click(Methods, "Button4");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_EQ(label->text().toStdString(), DateTimeToStr(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)));

  label->setText("before");
  Container.MyDSServer->Close();
  Click(Methods, "Button4");
  EXPECT_EQ(ErrorTexts(),
            std::vector<std::string>{"Connection cannot be nil.  Make sure the connection has been opened."});
  EXPECT_EQ(label->text(), "before");
}

TEST_F(PageHandlersTest, ApplyUpdatesPostsThePendingJobAndSendsIt) {
  Click(Methods, "ApplyUpdates");  // closed jobs: nothing to send, no error
  EXPECT_TRUE(Dialogs.Calls().empty());

  TClientDataSet& jobs = *Container.CDSJobs;
  jobs.Open();
  const int32_t id = jobs.FieldByName("JOBID")->AsInteger();
  jobs.Edit();
  jobs.FieldByName("JOBNAME")->SetAsString("Renamed by the page");
  Click(Methods, "ApplyUpdates");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_EQ(jobs.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(jobs.ChangeCount(), 0);

  // A second client sees the change.
  TDMClientContainer other;
  Connect(other);
  other.CDSJobs->Open();
  bool found = false;
  for (other.CDSJobs->First(); !other.CDSJobs->Eof(); other.CDSJobs->Next())
    if (other.CDSJobs->FieldByName("JOBID")->AsInteger() == id) {
      found = true;
      EXPECT_EQ(other.CDSJobs->FieldByName("JOBNAME")->AsString(), "Renamed by the page");
    }
  EXPECT_TRUE(found);
}

TEST_F(PageHandlersTest, ApplyUpdatesOnAnEmptyNewJobFailsOnTheRequiredIdAndKeepsTheInsert) {
  TClientDataSet& jobs = *Container.CDSJobs;
  jobs.Open();
  jobs.Append();
  Click(Methods, "ApplyUpdates");
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Field 'ID' must have a value."});
  EXPECT_EQ(jobs.State(), TDataSetState::dsInsert);
  EXPECT_EQ(jobs.ChangeCount(), 0);
}

TEST_F(PageHandlersTest, MasterDetailOpensClosesAndRefusesToApplyWhenClosed) {
  Click(MasterDetail, "Button2");
  EXPECT_TRUE(ErrorTexts().empty());
  EXPECT_TRUE(Container.CDSCountry->Active());
  EXPECT_TRUE(Container.CDSEmployee->Active());
  EXPECT_GT(Container.CDSCountry->RecordCount(), 0);
  Click(MasterDetail, "Button1");  // nothing changed: nothing sent, no error
  EXPECT_TRUE(ErrorTexts().empty());

  Click(MasterDetail, "Button3");
  EXPECT_FALSE(Container.CDSCountry->Active());
  EXPECT_FALSE(Container.CDSEmployee->Active());
  Click(MasterDetail, "Button1");
  ASSERT_EQ(ErrorTexts().size(), 1u);
  EXPECT_NE(ErrorTexts()[0].find("CDSCountry"), std::string::npos) << ErrorTexts()[0];
  EXPECT_NE(ErrorTexts()[0].find("closed dataset"), std::string::npos) << ErrorTexts()[0];
}

TEST_F(PageHandlersTest, OrderButtonsSwitchTheSharedOrdering) {
  TDepartmentClient probe(Container.MyDSServer->DBXConnection(), false);
  Click(Reader, "Button6");
  EXPECT_EQ(probe.OrderByField(), "DEPARTMENT");
  Click(Reader, "Button8");
  EXPECT_EQ(probe.OrderByField(), "DEPT_NO");
  EXPECT_TRUE(ErrorTexts().empty());
  // Nothing on the page changes.
  EXPECT_EQ(Reader.findChild<QAbstractButton*>("BTGetDepartament")->text(), "Get Department");
}

}  // namespace
}  // namespace ds
