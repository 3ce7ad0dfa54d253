#pragma once
#include <QWidget>
#include <memory>

#include "platform/db/DataSource.h"


namespace Ui {
class TFrmMain;
}

namespace ds {

class TDMClientContainer;
class TPageControl;
class TFrmLogin;
class TMessageCallback;

/// The main window: a page control with the seven pages and the five data sources through
/// which the pages show the container's datasets. Its show handler logs in and connects.
class TFrmMain : public QWidget {
  Q_OBJECT

 public:
  /// The client callback object of the backup page.
  using TMessageCallback = ::ds::TMessageCallback;

  /// Builds the window hidden, with its pages bound to the data sources. The pages' controls
  /// come when first needed: the first page's while the login goes to the server, the
  /// others' one by one once the window is on screen, or at a page's first show.
  explicit TFrmMain(QWidget* parent = nullptr);
  ~TFrmMain() override;

  /// The login dialog that the show handler shows (borrowed).
  void SetLogin(TFrmLogin& login) { FLogin = &login; }
  /// Links the data sources to the container's datasets, makes DSCountry the master source
  /// of CDSEmployee and hands the container to the pages (borrowed).
  void SetContainer(TDMClientContainer& container);

  /// Show handler: logs in, writes the connection parameters, opens the connection and the
  /// jobs; ends the application with exit code 1 when either is refused or fails. Then, when
  /// an earlier session of the same login left changes unapplied, asks whether to apply
  /// them, keep them for later (back in their datasets' logs) or discard them.
  void FormShow(QObject* Sender);
  /// Close query: with unapplied changes in a dataset, asks whether to apply them (through
  /// the pages' apply buttons), discard them or stay; CanClose is false while any is left
  /// unapplied and the user did not choose to discard.
  void FormCloseQuery(QObject* Sender, bool& CanClose);

  /// The page control with the seven pages.
  TPageControl& PageControl1() const;

  /// Countries, master of the employees.
  TDataSource DSCountry;
  /// Employees of the current country.
  TDataSource DSEmployee;
  /// Jobs, fetched at start-up.
  TDataSource DSJobs;
  /// Departments; no control is bound to it.
  TDataSource DSDepartment;
  /// The rows copied from a department reader.
  TDataSource DSCopy;
  /// The callback object of the latest "Start Backup" (not owned: its count of references
  /// decides its life).
  TMessageCallback* callback = nullptr;

 protected:
  /// Runs FormShow each time the window goes from hidden to shown, before it is on screen.
  void showEvent(QShowEvent* event) override;
  /// Runs FormCloseQuery; the window stays open unless it allows closing.
  void closeEvent(QCloseEvent* event) override;
  /// Starts building the pages not yet built once the page control is first painted.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ConnectToServer();
  void OfferKeptChanges();
  void DiscardAllChanges();
  bool HasUnappliedChanges() const;
  void ApplyAllChanges();
  void BuildNextPage();
  // The page on show gets its controls now, if it has none yet.
  void BuildCurrentPage();

  std::unique_ptr<Ui::TFrmMain> ui;
  TFrmLogin* FLogin = nullptr;
  TDMClientContainer* FContainer = nullptr;
  bool FPagesQueued = false;
};

}  // namespace ds
