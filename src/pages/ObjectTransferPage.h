#pragma once
#include <QWidget>
#include <memory>

namespace Ui {
class TObjectTransferPage;
}

namespace ds {

class TDMClientContainer;

/// The "Object Transfer" page: customers and mixed JSON values received from the server.
class TObjectTransferPage : public QWidget {
  Q_OBJECT

 public:
  /// Builds the page with all its controls.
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

 private:
  std::unique_ptr<Ui::TObjectTransferPage> ui;
  TDMClientContainer* FContainer = nullptr;
};

}  // namespace ds
