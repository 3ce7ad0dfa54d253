#pragma once
#include "pages/DeferredPage.h"
#include <memory>

namespace Ui {
class TMasterDetailPage;
}

namespace ds {

class TDMClientContainer;
class TDataSource;

/// The "Using ClientDataSet (Master-Detail)" page: countries and their employees.
class TMasterDetailPage : public TDeferredPage {
  Q_OBJECT

 public:
  /// Builds the page with all its controls (see TDeferredPage).
  explicit TMasterDetailPage(QWidget* parent = nullptr);
  ~TMasterDetailPage() override;

  /// The container whose connection the page's proxies use (borrowed).
  void SetContainer(TDMClientContainer* container) { FContainer = container; }
  /// Binds the upper grid and navigator to DSCountry, the lower ones to DSEmployee (borrowed).
  void SetDataSources(TDataSource& DSCountry, TDataSource& DSEmployee);

  /// Click of Button2.
  void Button2Click(QObject* Sender);
  /// Click of Button3.
  void Button3Click(QObject* Sender);
  /// Click of Button1.
  void Button1Click(QObject* Sender);

 private:
  void Build() override;
  void LinkDataSources();

  TForm<Ui::TMasterDetailPage> ui;
  TDMClientContainer* FContainer = nullptr;
  TDataSource* FDSCountry = nullptr;
  TDataSource* FDSEmployee = nullptr;
};

}  // namespace ds
