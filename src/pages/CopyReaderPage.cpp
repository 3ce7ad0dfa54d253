/*
 * Copies the server's departments into a local client dataset that the grid shows. Each click
 * makes its own proxy, and the reader it returns is drained into the dataset behind FDSCopy. The
 * data source and the controls may come in either order: whichever of SetDataSource and Build runs
 * second links the grid.
 */
#include "pages/CopyReaderPage.h"

#include "pages/AnchorLayout.h"
#include "pages/ClickHandler.h"
#include "pages/DataSetOf.h"
#include "pages/DesignFont.h"
#include "pages/ServerConnection.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DBXDataSetReader.h"
#include "platform/dbx/DBXReader.h"
#include "proxy/DSClientProxy.h"
#include "platform/ui/DBGrid.h"
#include "ui_CopyReaderPage.h"

namespace ds {

TCopyReaderPage::TCopyReaderPage(QWidget* parent) : TDeferredPage(parent), ui(*this) { BuildUnlessLater(); }

void TCopyReaderPage::Build() {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  new TAnchorLayout(this, QSize(785, 477));
  ConnectClick(ui->Button13, this, &TCopyReaderPage::Button13Click);
  if (FDSCopy) ui->DBGrid4->SetDataSource(FDSCopy);
}

TCopyReaderPage::~TCopyReaderPage() = default;

void TCopyReaderPage::Button13Click(QObject* /*Sender*/) {
  TDepartmentClient proxy(DBXConnectionOf(FContainer), false);
  // Declared after the proxy, so the reader goes first.
  TOwnedOrBorrowed<TDBXReader> reader = proxy.GetDepartmentsOrderBy();
  CopyDepartments(reader.get());
}

void TCopyReaderPage::CopyDepartments(TDBXReader* reader) {
  if (reader) TDBXDataSetReader::CopyReaderToClientDataSet(*reader, ClientDataSetOf(FDSCopy));
}

void TCopyReaderPage::SetDataSource(TDataSource& DSCopy) {
  FDSCopy = &DSCopy;
  // Any use of ui would build a deferred page at once, so an unbuilt one only keeps the pointer.
  if (Built()) ui->DBGrid4->SetDataSource(FDSCopy);
}

}  // namespace ds
