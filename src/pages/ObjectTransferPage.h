#pragma once
#include "pages/DeferredPage.h"
#include <memory>

namespace Ui {
class TObjectTransferPage;
}

namespace ds {

class TDMClientContainer;
class TCustomer;
class TJSONArray;

/// The "Object Transfer" page: customers and mixed JSON values received from the server.
class TObjectTransferPage : public TDeferredPage {
  Q_OBJECT

 public:
  /// Builds the page with all its controls (see TDeferredPage).
  explicit TObjectTransferPage(QWidget* parent = nullptr);
  ~TObjectTransferPage() override;

  /// The container whose connection the page's proxies use (borrowed).
  void SetContainer(TDMClientContainer* container) { FContainer = container; }

  /// Click of Button10.
  void Button10Click(QObject* Sender);
  /// Click of Button14.
  void Button14Click(QObject* Sender);
  /// Click of Button11.
  void Button11Click(QObject* Sender);
  /// Click of Button12.
  void Button12Click(QObject* Sender);

  /// Replaces MMLog's text with the customer's; no customer leaves it as it is.
  void ShowCustomer(std::unique_ptr<TCustomer> customer);
  /// Appends one line per customer of the array, skipping elements that are no customer;
  /// no array adds nothing.
  void AppendCustomers(const TJSONArray* customers);
  /// Appends one line per element of the array, labelled with its kind; no array adds nothing.
  void AppendMixedValues(const TJSONArray* values);

 private:
  void Build() override;

  TForm<Ui::TObjectTransferPage> ui;
  TDMClientContainer* FContainer = nullptr;
};

}  // namespace ds
