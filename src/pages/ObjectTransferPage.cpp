#include "pages/ObjectTransferPage.h"

#include "pages/AnchorLayout.h"
#include "pages/ClickHandler.h"
#include "pages/DesignFont.h"
#include "pages/ServerConnection.h"
#include "model/Customer.h"
#include "platform/json/JSON.h"
#include "proxy/DSClientProxy.h"
#include "ui_ObjectTransferPage.h"

namespace ds {

TObjectTransferPage::TObjectTransferPage(QWidget* parent) : TDeferredPage(parent), ui(*this) { BuildUnlessLater(); }

void TObjectTransferPage::Build() {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  new TAnchorLayout(this, QSize(785, 477));
  ConnectClick(ui->Button10, this, &TObjectTransferPage::Button10Click);
  ConnectClick(ui->Button14, this, &TObjectTransferPage::Button14Click);
  ConnectClick(ui->Button11, this, &TObjectTransferPage::Button11Click);
  ConnectClick(ui->Button12, this, &TObjectTransferPage::Button12Click);
}

TObjectTransferPage::~TObjectTransferPage() = default;

namespace {

/// The line of one element of a mixed list: its kind's prefix, then its text.
std::string MixedValueLine(const TJSONValue& value) {
  // A number is also a string: test it first.
  if (value.Is<TJSONNumber>()) return "TJSONNumber value " + value.Value();
  if (value.Is<TJSONString>()) return "TJSONString value " + value.Value();
  if (value.Is<TJSONTrue>()) return "TJSONTrue value " + value.ToString();
  if (value.Is<TJSONFalse>()) return "TJSONFalse value " + value.ToString();
  if (value.Is<TJSONObject>()) return "TJSONObject value " + value.ToString();
  return "TCustomer value " + value.ToString();
}

}  // namespace

// The JSON values stay the proxy's (instance owner); the customers are the page's and go
// when each handler ends. No customer or no list (JSON null) leaves the memo as it was.

void TObjectTransferPage::Button10Click(QObject* /*Sender*/) {
  TDSServerMethodsClient proxy(DBXConnectionOf(FContainer));
  const TOwnedOrBorrowed<TJSONValue> value = proxy.MVPCustomer();
  ShowCustomer(TBaseObject::JSONToObject<TCustomer>(value.get()));
}

void TObjectTransferPage::Button14Click(QObject* /*Sender*/) {
  TDSServerMethodsClient proxy(DBXConnectionOf(FContainer));
  ShowCustomer(proxy.Customer());
}

void TObjectTransferPage::Button11Click(QObject* /*Sender*/) {
  TDSServerMethodsClient proxy(DBXConnectionOf(FContainer));
  const TOwnedOrBorrowed<TJSONArray> customers = proxy.ListofCustomer();
  AppendCustomers(customers.get());
}

void TObjectTransferPage::Button12Click(QObject* /*Sender*/) {
  TDSServerMethodsClient proxy(DBXConnectionOf(FContainer));
  const TOwnedOrBorrowed<TJSONArray> values = proxy.ListofDifferentTypes();
  AppendMixedValues(values.get());
}

void TObjectTransferPage::ShowCustomer(std::unique_ptr<TCustomer> customer) {
  if (customer) ui->MMLog->setPlainText(QString::fromStdString(customer->ToString()));
}

void TObjectTransferPage::AppendCustomers(const TJSONArray* customers) {
  if (!customers) return;
  for (int i = 0; i < customers->Size(); ++i) {
    if (std::unique_ptr<TCustomer> customer = TBaseObject::JSONToObject<TCustomer>(customers->Get(i)))
      ui->MMLog->appendPlainText(QString::fromStdString(customer->ToString()));
  }
}

void TObjectTransferPage::AppendMixedValues(const TJSONArray* values) {
  if (!values) return;
  for (int i = 0; i < values->Size(); ++i)
    ui->MMLog->appendPlainText(QString::fromStdString(MixedValueLine(*values->Get(i))));
}

}  // namespace ds
