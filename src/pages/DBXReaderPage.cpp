#include "pages/DBXReaderPage.h"

#include "pages/AnchorLayout.h"
#include "pages/ClickHandler.h"
#include "pages/DesignFont.h"
#include "pages/ServerConnection.h"
#include "proxy/DSClientProxy.h"
#include "ui_DBXReaderPage.h"

namespace ds {

TDBXReaderPage::TDBXReaderPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TDBXReaderPage>()) {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  new TAnchorLayout(this, QSize(785, 477));
  ConnectClick(ui->BTGetDepartament, this, &TDBXReaderPage::BTGetDepartamentClick);
  ConnectClick(ui->Button8, this, &TDBXReaderPage::Button8Click);
  ConnectClick(ui->Button6, this, &TDBXReaderPage::Button6Click);
}

TDBXReaderPage::~TDBXReaderPage() = default;

void TDBXReaderPage::BTGetDepartamentClick(QObject* /*Sender*/) {}

void TDBXReaderPage::Button8Click(QObject* /*Sender*/) {
  TDepartmentClient proxy(DBXConnectionOf(FContainer), false);
  proxy.DepartmentOrderByID();
}

void TDBXReaderPage::Button6Click(QObject* /*Sender*/) {
  TDepartmentClient proxy(DBXConnectionOf(FContainer), false);
  proxy.DepartmentOrderByName();
}

}  // namespace ds
