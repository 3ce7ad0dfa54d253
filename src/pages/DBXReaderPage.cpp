/*
 * Lists the departments in a memo and switches the order the server returns them in. Each click
 * works through a proxy of its own, and the page keeps no record of the chosen order. The two
 * ordering handlers therefore leave caption and memo alone; the next fetch asks for the field
 * again and shows it.
 */
#include "pages/DBXReaderPage.h"

#include "pages/AnchorLayout.h"
#include "pages/ClickHandler.h"
#include "pages/DesignFont.h"
#include "pages/ServerConnection.h"
#include "platform/sys/AnsiCodePage.h"
#include "platform/dbx/DBXReader.h"
#include "proxy/DSClientProxy.h"
#include "ui_DBXReaderPage.h"

namespace ds {

TDBXReaderPage::TDBXReaderPage(QWidget* parent) : TDeferredPage(parent), ui(*this) { BuildUnlessLater(); }

void TDBXReaderPage::Build() {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  new TAnchorLayout(this, QSize(785, 477));
  ConnectClick(ui->BTGetDepartament, this, &TDBXReaderPage::BTGetDepartamentClick);
  ConnectClick(ui->Button8, this, &TDBXReaderPage::Button8Click);
  ConnectClick(ui->Button6, this, &TDBXReaderPage::Button6Click);
}

TDBXReaderPage::~TDBXReaderPage() = default;

void TDBXReaderPage::BTGetDepartamentClick(QObject* /*Sender*/) {
  TDepartmentClient proxy(DBXConnectionOf(FContainer), false);
  // The caption shows the ordering even when reading the rows fails.
  ui->BTGetDepartament->setText(QString::fromStdString("Get Department (" + proxy.OrderByField() + ")"));
  // Declared after the proxy, so the reader goes first.
  TOwnedOrBorrowed<TDBXReader> reader = proxy.GetDepartmentsOrderBy();
  ListDepartments(reader.get());
}

void TDBXReaderPage::ListDepartments(TDBXReader* reader) {
  if (!reader) return;
  // Cleared only once a reader has arrived, so a failed fetch keeps the old lines; a failure in
  // the loop leaves the rows read so far.
  ui->Memo1->clear();
  while (reader->Next()) {
    // QString::fromStdString expects UTF-8, so unconverted ANSI bytes would garble accented
    // letters. A row with "600" and "Engineering" becomes "600 -  Engineering".
    const std::string deptNo = AnsiToUtf8(reader->Value("DEPT_NO").GetAnsiString());
    const std::string department = AnsiToUtf8(reader->Value("DEPARTMENT").GetAnsiString());
    ui->Memo1->appendPlainText(QString::fromStdString(deptNo + " -  " + department));
  }
}

void TDBXReaderPage::Button8Click(QObject* /*Sender*/) {
  TDepartmentClient proxy(DBXConnectionOf(FContainer), false);
  proxy.DepartmentOrderByID();
}

void TDBXReaderPage::Button6Click(QObject* /*Sender*/) {
  TDepartmentClient proxy(DBXConnectionOf(FContainer), false);
  proxy.DepartmentOrderByName();
}

}  // namespace ds
