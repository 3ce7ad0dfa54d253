#pragma once
#include "pages/DeferredPage.h"
#include <memory>

namespace Ui {
class TSendParamsPage;
}

namespace ds {

class TDMClientContainer;

/// The "Using DBX framework to send TParams" page: inserts a department from a parameter list.
class TSendParamsPage : public TDeferredPage {
  Q_OBJECT

 public:
  /// Builds the page with all its controls (see TDeferredPage).
  explicit TSendParamsPage(QWidget* parent = nullptr);
  ~TSendParamsPage() override;

  /// The container whose connection the page's proxies use (borrowed).
  void SetContainer(TDMClientContainer* container) { FContainer = container; }

  /// Click of Button7.
  void Button7Click(QObject* Sender);

 private:
  void Build() override;

  TForm<Ui::TSendParamsPage> ui;
  TDMClientContainer* FContainer = nullptr;
};

}  // namespace ds
