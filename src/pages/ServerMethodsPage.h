#pragma once
#include "pages/DeferredPage.h"
#include <memory>

namespace Ui {
class TServerMethodsPage;
}

namespace ds {

class TDMClientContainer;
class TDataSource;

/// The "Using Server Methods" page: server date and time, the job list and job detail.
class TServerMethodsPage : public TDeferredPage {
  Q_OBJECT

 public:
  /// Builds the page with all its controls (see TDeferredPage).
  explicit TServerMethodsPage(QWidget* parent = nullptr);
  ~TServerMethodsPage() override;

  /// The container whose connection the page's proxies use (borrowed).
  void SetContainer(TDMClientContainer* container) { FContainer = container; }
  /// Binds the job grid, the job detail boxes and the navigator to DSJobs (borrowed).
  void SetDataSource(TDataSource& DSJobs);

  /// Click of Button4.
  void Button4Click(QObject* Sender);
  /// Click of ApplyUpdates.
  void ApplyUpdatesClick(QObject* Sender);
  /// Click of Button5.
  void Button5Click(QObject* Sender);

 private:
  void Build() override;
  void LinkDataSource();

  TForm<Ui::TServerMethodsPage> ui;
  TDMClientContainer* FContainer = nullptr;
  TDataSource* FDSJobs = nullptr;
};

}  // namespace ds
