#include "pages/SendParamsPage.h"

#include "pages/AnchorLayout.h"
#include "pages/ClickHandler.h"
#include "pages/DesignFont.h"
#include "ui_SendParamsPage.h"

namespace ds {

TSendParamsPage::TSendParamsPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TSendParamsPage>()) {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  new TAnchorLayout(this, QSize(785, 477));
  ConnectClick(ui->Button7, this, &TSendParamsPage::Button7Click);
}

TSendParamsPage::~TSendParamsPage() = default;

void TSendParamsPage::Button7Click(QObject* /*Sender*/) {}

}  // namespace ds
