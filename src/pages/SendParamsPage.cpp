#include "pages/SendParamsPage.h"

#include "pages/AnchorLayout.h"
#include "pages/ClickHandler.h"
#include "pages/DesignFont.h"
#include "pages/ServerConnection.h"
#include "platform/db/Params.h"
#include "platform/ui/Dialogs.h"
#include "proxy/DSClientProxy.h"
#include "ui_SendParamsPage.h"

namespace ds {

TSendParamsPage::TSendParamsPage(QWidget* parent) : TDeferredPage(parent), ui(*this) { BuildUnlessLater(); }

void TSendParamsPage::Build() {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  new TAnchorLayout(this, QSize(785, 477));
  ConnectClick(ui->Button7, this, &TSendParamsPage::Button7Click);
}

TSendParamsPage::~TSendParamsPage() = default;

void TSendParamsPage::Button7Click(QObject* /*Sender*/) {
  // The list outlives the proxy, whose insert command refers to it until the proxy goes.
  TParams params;
  TDepartmentClient proxy(DBXConnectionOf(FContainer), false);
  const std::pair<const char*, TVariant> values[] = {
      {"DEPARTMENT", "New Department"}, {"HEAD_DEPT", "000"},           {"MNGR_NO", "105"},
      {"BUDGET", uint32_t{100000}},      {"LOCATION", "Scotts Valley"}, {"PHONE_NO", "N/A"},
  };
  // Every parameter is a string parameter: BUDGET keeps that type while holding a number.
  for (const auto& [name, value] : values) params.CreateParam(ftString, name, ptInput)->SetValue(value);
  if (!proxy.Insert(params)) {
    ShowMessage("The server did not insert the department");
    return;
  }
  ShowMessage("Method executed on the server side");
}

}  // namespace ds
