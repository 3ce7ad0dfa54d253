#include "pages/ServerMethodsPage.h"

#include "pages/AnchorLayout.h"
#include "pages/AutoSizeLabels.h"
#include "pages/ClickHandler.h"
#include "pages/DataSetOf.h"
#include "pages/ServerConnection.h"
#include "platform/db/Field.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/FormatSettings.h"
#include "proxy/DSClientProxy.h"
#include "platform/db/ClientDataSet.h"
#include "pages/DesignFont.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBNavigator.h"
#include "ui_ServerMethodsPage.h"

namespace ds {

TServerMethodsPage::TServerMethodsPage(QWidget* parent) : TDeferredPage(parent), ui(*this) { BuildUnlessLater(); }

void TServerMethodsPage::Build() {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  AutoSizeLabels(this);
  new TAnchorLayout(this, QSize(785, 477));
  // The job detail page is designed at 767 x 245 inside the group box.
  new TAnchorLayout(ui->TabSheet4, QSize(767, 245));
  // The label's own colour; under the platform's styles its background is not painted.
  QPalette palette = ui->LBDateTime->palette();
  palette.setColor(QPalette::Window, QColor(0, 64, 128));
  palette.setColor(QPalette::WindowText, Qt::black);
  ui->LBDateTime->setPalette(palette);
  ui->DBGrid3->SetColumns({{"JOBNAME", 232, {}}, {"DESCRIPTION", 355, {}}});
  // Every navigator button but edit: typing into a box starts the edit.
  ui->DBNavigator3->SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext,
                                       TNavigateBtn::nbLast, TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
                                       TNavigateBtn::nbPost, TNavigateBtn::nbCancel, TNavigateBtn::nbRefresh});
  ConnectClick(ui->Button4, this, &TServerMethodsPage::Button4Click);
  ConnectClick(ui->ApplyUpdates, this, &TServerMethodsPage::ApplyUpdatesClick);
  ConnectClick(ui->Button5, this, &TServerMethodsPage::Button5Click);
  if (FDSJobs) LinkDataSource();
}

TServerMethodsPage::~TServerMethodsPage() = default;

void TServerMethodsPage::Button4Click(QObject* /*Sender*/) {
  TDSServerMethodsClient proxy(DBXConnectionOf(FContainer));
  ui->LBDateTime->setText(QString::fromStdString(DateTimeToStr(proxy.GetServerDateTime())));
}

void TServerMethodsPage::ApplyUpdatesClick(QObject* /*Sender*/) {
  TDataSet& jobs = DataSetOf(FDSJobs);
  if (jobs.State() == TDataSetState::dsEdit || jobs.State() == TDataSetState::dsInsert) jobs.Post();
  TClientDataSet& clientJobs = ClientDataSetOf(FDSJobs);
  // Refused changes go to the jobs' reconcile-error handler; the error count is not used.
  if (clientJobs.ChangeCount() > 0) clientJobs.ApplyUpdates(-1);
}

void TServerMethodsPage::Button5Click(QObject* /*Sender*/) {
  // The ID is read before the proxy is made: when reading fails, no proxy is created.
  TField* jobId = ui->DBEJobId->Field();
  if (!jobId) throw EInvalidOperation("DBEJobId: the jobs are not open");
  const int32_t id = jobId->AsInteger();
  TDSServerMethodsClient proxy(DBXConnectionOf(FContainer));
  proxy.ExecuteJob(id);
}

void TServerMethodsPage::SetDataSource(TDataSource& DSJobs) {
  FDSJobs = &DSJobs;
  if (Built()) LinkDataSource();
}

void TServerMethodsPage::LinkDataSource() {
  ui->DBGrid3->SetDataSource(FDSJobs);
  for (TDBEdit* box : {ui->DBEJobId, ui->DBEdit2, ui->DBEdit3, ui->DBEdit4}) box->SetDataSource(FDSJobs);
  ui->DBNavigator3->SetDataSource(FDSJobs);
}

}  // namespace ds
