#include "pages/ServerMethodsPage.h"

#include "pages/AnchorLayout.h"
#include "pages/ClickHandler.h"
#include "pages/DesignFont.h"
#include "ui_ServerMethodsPage.h"

namespace ds {

TServerMethodsPage::TServerMethodsPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TServerMethodsPage>()) {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  new TAnchorLayout(this, QSize(785, 477));
  // The job detail page is designed at 767 x 245 inside the group box.
  new TAnchorLayout(ui->TabSheet4, QSize(767, 245));
  ConnectClick(ui->Button4, this, &TServerMethodsPage::Button4Click);
  ConnectClick(ui->ApplyUpdates, this, &TServerMethodsPage::ApplyUpdatesClick);
  ConnectClick(ui->Button5, this, &TServerMethodsPage::Button5Click);
}

TServerMethodsPage::~TServerMethodsPage() = default;

void TServerMethodsPage::Button4Click(QObject* /*Sender*/) {}

void TServerMethodsPage::ApplyUpdatesClick(QObject* /*Sender*/) {}

void TServerMethodsPage::Button5Click(QObject* /*Sender*/) {}

void TServerMethodsPage::SetDataSource(TDataSource& DSJobs) { FDSJobs = &DSJobs; }

}  // namespace ds
