#pragma once
#include "pages/DeferredPage.h"
#include <memory>

namespace Ui {
class TCopyReaderPage;
}

namespace ds {

class TDMClientContainer;
class TDataSource;
class TDBXReader;

/// The "Copying DataReader to DataSet" page: department rows copied into a local dataset.
class TCopyReaderPage : public TDeferredPage {
  Q_OBJECT

 public:
  /// Builds the page with all its controls (see TDeferredPage).
  explicit TCopyReaderPage(QWidget* parent = nullptr);
  ~TCopyReaderPage() override;

  /// The container whose connection the page's proxies use (borrowed).
  void SetContainer(TDMClientContainer* container) { FContainer = container; }
  /// Binds the grid to DSCopy (borrowed).
  void SetDataSource(TDataSource& DSCopy);

  /// Click of Button13.
  void Button13Click(QObject* Sender);
  /// Copies the remaining rows of reader into the dataset behind DSCopy; a null reader
  /// leaves it as it is.
  void CopyDepartments(TDBXReader* reader);

 private:
  void Build() override;

  TForm<Ui::TCopyReaderPage> ui;
  TDMClientContainer* FContainer = nullptr;
  TDataSource* FDSCopy = nullptr;
};

}  // namespace ds
