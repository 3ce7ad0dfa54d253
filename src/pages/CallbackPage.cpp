#include "pages/CallbackPage.h"

#include "pages/AnchorLayout.h"
#include "pages/ClickHandler.h"
#include "pages/DesignFont.h"
#include "ui_CallbackPage.h"

namespace ds {

TCallbackPage::TCallbackPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TCallbackPage>()) {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  new TAnchorLayout(this, QSize(785, 477));
  ConnectClick(ui->Button9, this, &TCallbackPage::Button9Click);
}

TCallbackPage::~TCallbackPage() = default;

void TCallbackPage::Button9Click(QObject* /*Sender*/) {}

}  // namespace ds
