#pragma once
#include "pages/DeferredPage.h"
#include <memory>

namespace Ui {
class TDBXReaderPage;
}

namespace ds {

class TDMClientContainer;
class TDBXReader;

/// The "Reading data from DBXReader" page: departments read row by row, and their ordering.
class TDBXReaderPage : public TDeferredPage {
  Q_OBJECT

 public:
  /// Builds the page with all its controls (see TDeferredPage).
  explicit TDBXReaderPage(QWidget* parent = nullptr);
  ~TDBXReaderPage() override;

  /// The container whose connection the page's proxies use (borrowed).
  void SetContainer(TDMClientContainer* container) { FContainer = container; }

  /// Click of BTGetDepartament.
  void BTGetDepartamentClick(QObject* Sender);
  /// Click of Button8.
  void Button8Click(QObject* Sender);
  /// Click of Button6.
  void Button6Click(QObject* Sender);
  /// Replaces Memo1's lines with "DEPT_NO -  DEPARTMENT" per remaining row of reader, read as
  /// ANSI text; a null reader leaves the memo as it is.
  void ListDepartments(TDBXReader* reader);

 private:
  void Build() override;

  TForm<Ui::TDBXReaderPage> ui;
  TDMClientContainer* FContainer = nullptr;
};

}  // namespace ds
