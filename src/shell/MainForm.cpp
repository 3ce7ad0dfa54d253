#include "shell/MainForm.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QTimer>

#include <cstdio>
#include <ctime>

#include "container/DMClient.h"
#include "pages/DeferredPage.h"
#include "pages/DesignFont.h"
#include "platform/db/ClientDataSet.h"
#include "platform/sys/Exceptions.h"
#include "platform/ui/Application.h"
#include "platform/ui/ButtonedEdit.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Dialogs.h"
#include "shell/Login.h"
#include "shell/LoginWait.h"
#include "ui_MainForm.h"

namespace ds {
namespace {

// Changes of a provider-fed dataset not yet sent: in the change log, or typed and not posted.
bool HasUnapplied(const TDataSource& source) {
  // The pointer cast gives null for an unlinked source as well as for another kind of dataset, so
  // both count as having nothing to send.
  const auto* data = dynamic_cast<const TClientDataSet*>(source.DataSet());
  if (!data || !data->Active()) return false;
  const bool pending = data->State() == TDataSetState::dsEdit || data->State() == TDataSetState::dsInsert;
  return data->ChangeCount() > 0 || (pending && data->Modified());
}

// "3 unapplied changes from 2027-01-04 11:02:13 were kept.", the date in the user's format.
std::string KeptChangesText(const TKeptChanges& kept) {
  const std::time_t at = static_cast<std::time_t>(kept.LatestMs / 1000);
  std::tm tm{};
  ::localtime_r(&at, &tm);
  const TDateTime when = EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                        tm.tm_sec, 0);
  return std::to_string(kept.Count) + (kept.Count == 1 ? " unapplied change from " : " unapplied changes from ") +
         DateTimeToStr(when) + (kept.Count == 1 ? " was kept." : " were kept.");
}

void ShowNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) DialogService().ShowMessage(note);
}

}  // namespace

TFrmMain::TFrmMain(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TFrmMain>()) {
  DSCountry.SetName("DSCountry");
  DSEmployee.SetName("DSEmployee");
  DSJobs.SetName("DSJobs");
  DSDepartment.SetName("DSDepartment");
  DSCopy.SetName("DSCopy");

  {
    // Only the pages' frames now, so that the login dialog comes sooner.
    TDeferredPage::TLater later;
    ui->setupUi(this);
  }
  ApplyDesignFonts(this);
  resize(793, 529);
  // The callback page is built with everything it holds but has no tab.
  ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->TabSheet6), false);
  ui->PageControl1->setCurrentIndex(0);

  ui->TabSheet1->SetDataSource(DSJobs);
  ui->TabSheet2->SetDataSources(DSCountry, DSEmployee);
  ui->TabSheet6->SetCallbackField(callback);
  ui->TabSheet8->SetDataSource(DSCopy);
  ui->PageControl1->installEventFilter(this);
}

TFrmMain::~TFrmMain() = default;

TPageControl& TFrmMain::PageControl1() const { return *ui->PageControl1; }

void TFrmMain::SetContainer(TDMClientContainer& container) {
  FContainer = &container;
  DSCountry.SetDataSet(container.CDSCountry.get());
  DSEmployee.SetDataSet(container.CDSEmployee.get());
  DSJobs.SetDataSet(container.CDSJobs.get());
  DSDepartment.SetDataSet(container.CDSDepartment.get());
  DSCopy.SetDataSet(container.CDSCopy.get());
  container.SetEmployeeMasterSource(&DSCountry);
  ui->TabSheet1->SetContainer(&container);
  ui->TabSheet2->SetContainer(&container);
  ui->TabSheet3->SetContainer(&container);
  ui->TabSheet5->SetContainer(&container);
  ui->TabSheet6->SetContainer(&container);
  ui->TabSheet7->SetContainer(&container);
  ui->TabSheet8->SetContainer(&container);
}

void TFrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) TApplication::Guard([this] { FormShow(this); });
  // The page on show comes with the window, at the latest now.
  if (Application().Terminated()) return;
  BuildCurrentPage();
}

void TFrmMain::BuildCurrentPage() {
  if (auto* page = qobject_cast<TDeferredPage*>(ui->PageControl1->currentWidget()))
    TApplication::Guard([page] { page->EnsureBuilt(); });
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  bool canClose = false;
  TApplication::Guard([this, &canClose] { FormCloseQuery(this, canClose); });
  if (canClose) {
    QWidget::closeEvent(event);
  } else {
    event->ignore();
  }
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FLogin && event->type() == QEvent::Paint) {
    // The login dialog is on screen and waits for the user: time to build the first page,
    // so that OK does not wait for it.
    FLogin->removeEventFilter(this);
    QTimer::singleShot(0, this, &TFrmMain::BuildCurrentPage);
  }
  if (watched == ui->PageControl1 && event->type() == QEvent::Paint && !FPagesQueued) {
    FPagesQueued = true;
    QTimer::singleShot(0, this, &TFrmMain::BuildNextPage);
  }
  return QWidget::eventFilter(watched, event);
}

void TFrmMain::BuildNextPage() {
  // One page a turn of the event loop, so input is never held up for long.
  for (int i = 0; i < ui->PageControl1->count(); ++i) {
    auto* page = qobject_cast<TDeferredPage*>(ui->PageControl1->widget(i));
    if (page && !page->Built()) {
      TApplication::Guard([page] { page->EnsureBuilt(); });
      QTimer::singleShot(0, this, &TFrmMain::BuildNextPage);
      return;
    }
  }
}

void TFrmMain::FormCloseQuery(QObject* /*Sender*/, bool& CanClose) {
  CanClose = true;
  if (!HasUnappliedChanges()) return;
  CanClose = false;
  switch (DialogService().AskUnappliedChanges(
      "Some changes have not been applied to the server. Apply them before closing, discard them, or stay?")) {
    case TUnappliedChoice::Stay: return;
    case TUnappliedChoice::Discard:
      DiscardAllChanges();
      CanClose = true;
      return;
    case TUnappliedChoice::Apply: break;
  }
  ApplyAllChanges();
  // Refused changes stay in the logs (the reconcile dialog has shown them): the window stays.
  CanClose = !HasUnappliedChanges();
}

bool TFrmMain::HasUnappliedChanges() const {
  return HasUnapplied(DSJobs) || HasUnapplied(DSCountry) || HasUnapplied(DSEmployee);
}

void TFrmMain::DiscardAllChanges() {
  // Undone, not just left behind: the changes kept on disk go with them.
  for (TDataSource* source : {&DSJobs, &DSCountry, &DSEmployee}) {
    auto* data = dynamic_cast<TClientDataSet*>(source->DataSet());
    if (data && data->Active()) data->CancelUpdates();
  }
}

void TFrmMain::ApplyAllChanges() {
  // The pages' own apply paths: the jobs with their reconcile dialog, then countries and
  // employees with their message about refused changes.
  if (HasUnapplied(DSJobs)) ui->TabSheet1->ApplyUpdatesClick(this);
  // One click covers both datasets, so it runs once even when both hold changes.
  if (HasUnapplied(DSCountry) || HasUnapplied(DSEmployee)) ui->TabSheet2->Button1Click(this);
}

void TFrmMain::FormShow(QObject* /*Sender*/) {
  if (!FLogin || !FContainer) throw EInvalidOperation("The main window is not linked to its login and container");
  FLogin->installEventFilter(this);
  const int answer = FLogin->ShowModal();
  FLogin->removeEventFilter(this);
  if (answer != mrOk) {
    Application().Terminate(1);
    return;
  }
  TNameValueList& params = FContainer->MyDSServer->Params();
  params.SetValue("HostName", FLogin->edDSServer().text().toStdString());
  params.SetValue("Port", FLogin->edDSPort().text().toStdString());
  params.SetValue("DSAuthenticationUser", FLogin->edUserName().text().toStdString());
  params.SetValue("DSAuthenticationPassword", FLogin->edPassowrd().text().toStdString());
  // If the user was quicker than that, the first page is built while the login goes to the server.
  QTimer::singleShot(0, this, &TFrmMain::BuildCurrentPage);
  try {
    ConnectToServer();
  } catch (const EAbort&) {
    Application().Terminate(1);  // cancelled while connecting: as a cancelled login
  } catch (const std::exception& e) {
    // The box names the server only; what broke goes to standard error for whoever looks.
    if (const auto* lost = dynamic_cast<const EDSServerUnreachable*>(&e); lost && !lost->Cause().empty())
      std::fprintf(stderr, "dsclient: %s\n", lost->Cause().c_str());
    MessageDlgError(e.what());
    Application().Terminate(1);
    return;
  }
  OfferKeptChanges();
}

void TFrmMain::OfferKeptChanges() {
  TPendingChanges& pending = *FContainer->PendingChanges;
  const TNameValueList& params = FContainer->MyDSServer->Params();
  const TKeptChanges kept = pending.SetLogin(params.Values("DSAuthenticationUser"), params.Values("HostName"),
                                             params.Values("Port"));
  ShowNotes(kept.Notes);
  if (kept.Count == 0) return;
  const std::string text = KeptChangesText(kept);
  switch (DialogService().AskKeptChanges(text)) {
    case TKeptChoice::Discard:
      if (DialogService().ConfirmDelete("Discard the " + std::to_string(kept.Count) +
                                        " kept changes? They cannot be brought back.")) {
        pending.Discard();
        return;
      }
      ShowNotes(pending.Restore());  // not confirmed: they are kept
      return;
    case TKeptChoice::Keep:
      ShowNotes(pending.Restore());
      return;
    case TKeptChoice::Apply:
      ShowNotes(pending.Restore());
      ApplyAllChanges();
      return;
  }
}

void TFrmMain::ConnectToServer() {
  // The dialog stays up, disabled, until the jobs are here; only the login itself can be
  // cancelled (it runs off this thread).
  TLoginWait wait(*FLogin);
  FContainer->MyDSServer->Open([&wait](const TDBXConnectionSettings& settings) { return wait.Connect(settings); });
  if (!DSJobs.DataSet()) throw EInvalidOperation("DSJobs has no dataset");
  DSJobs.DataSet()->Open();
}

}  // namespace ds
