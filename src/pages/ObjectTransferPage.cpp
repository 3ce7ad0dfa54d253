#include "pages/ObjectTransferPage.h"

#include "pages/AnchorLayout.h"
#include "pages/ClickHandler.h"
#include "pages/DesignFont.h"
#include "ui_ObjectTransferPage.h"

namespace ds {

TObjectTransferPage::TObjectTransferPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TObjectTransferPage>()) {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  new TAnchorLayout(this, QSize(785, 477));
  ConnectClick(ui->Button10, this, &TObjectTransferPage::Button10Click);
  ConnectClick(ui->Button14, this, &TObjectTransferPage::Button14Click);
  ConnectClick(ui->Button11, this, &TObjectTransferPage::Button11Click);
  ConnectClick(ui->Button12, this, &TObjectTransferPage::Button12Click);
}

TObjectTransferPage::~TObjectTransferPage() = default;

void TObjectTransferPage::Button10Click(QObject* /*Sender*/) {}

void TObjectTransferPage::Button14Click(QObject* /*Sender*/) {}

void TObjectTransferPage::Button11Click(QObject* /*Sender*/) {}

void TObjectTransferPage::Button12Click(QObject* /*Sender*/) {}

}  // namespace ds
