#include "pages/MasterDetailPage.h"

#include <exception>

#include "pages/AnchorLayout.h"
#include "pages/ClickHandler.h"
#include "pages/DataSetOf.h"
#include "platform/db/ClientDataSet.h"
#include "pages/DesignFont.h"
#include "pages/RefusedChanges.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBNavigator.h"
#include "ui_MasterDetailPage.h"

namespace ds {

TMasterDetailPage::TMasterDetailPage(QWidget* parent) : TDeferredPage(parent), ui(*this) { BuildUnlessLater(); }

void TMasterDetailPage::Build() {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  new TAnchorLayout(this, QSize(785, 477));
  ConnectClick(ui->Button2, this, &TMasterDetailPage::Button2Click);
  ConnectClick(ui->Button3, this, &TMasterDetailPage::Button3Click);
  ConnectClick(ui->Button1, this, &TMasterDetailPage::Button1Click);
  if (FDSCountry) LinkDataSources();
}

TMasterDetailPage::~TMasterDetailPage() = default;

void TMasterDetailPage::Button2Click(QObject* /*Sender*/) {
  // The master opens first, so that the employees have a current country to follow.
  DataSetOf(FDSCountry).Open();
  DataSetOf(FDSEmployee).Open();
}

void TMasterDetailPage::Button3Click(QObject* /*Sender*/) {
  // Each close is local first; only telling the server may fail. Both close whatever
  // happens, and the first failure is told once.
  std::exception_ptr failure;
  for (TDataSource* source : {FDSCountry, FDSEmployee}) {
    try {
      DataSetOf(source).Close();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TMasterDetailPage::Button1Click(QObject* /*Sender*/) {
  // Refused changes stay in the change logs; the user is told once how many there were.
  TRefusedChanges refused;
  // Countries go first, so a new one can reach the server before employees that refer to it. If
  // this call raises, the employees' changes are not sent.
  refused.Apply(ClientDataSetOf(FDSCountry));
  try {
    refused.Apply(ClientDataSetOf(FDSEmployee));
  } catch (...) {
    // Refusals counted so far would go unreported if the exception simply left; it travels on to
    // the click guard after the message.
    if (refused.Count() > 0) ShowMessage(refused.Message());
    throw;
  }
  if (refused.Count() > 0) ShowMessage(refused.Message());
}

void TMasterDetailPage::SetDataSources(TDataSource& DSCountry, TDataSource& DSEmployee) {
  FDSCountry = &DSCountry;
  FDSEmployee = &DSEmployee;
  if (Built()) LinkDataSources();
}

void TMasterDetailPage::LinkDataSources() {
  ui->DBGrid1->SetDataSource(FDSCountry);
  ui->DBNavigator2->SetDataSource(FDSCountry);
  ui->DBGrid2->SetDataSource(FDSEmployee);
  ui->DBNavigator1->SetDataSource(FDSEmployee);
}

}  // namespace ds
