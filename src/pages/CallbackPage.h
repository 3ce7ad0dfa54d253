#pragma once
#include <QWidget>
#include <memory>

namespace Ui {
class TCallbackPage;
}

namespace ds {

class TDMClientContainer;
class TMessageCallback;

/// The "Callback" page: a server backup whose callbacks fill a log.
class TCallbackPage : public QWidget {
  Q_OBJECT

 public:
  /// Builds the page with all its controls.
  explicit TCallbackPage(QWidget* parent = nullptr);
  ~TCallbackPage() override;

  /// The container whose connection the page's proxies use (borrowed).
  void SetContainer(TDMClientContainer* container) { FContainer = container; }
  /// The main window's field that holds the latest callback object (borrowed).
  void SetCallbackField(TMessageCallback*& field) { FCallback = &field; }

  /// Click of Button9.
  void Button9Click(QObject* Sender);

 private:
  std::unique_ptr<Ui::TCallbackPage> ui;
  TDMClientContainer* FContainer = nullptr;
  TMessageCallback** FCallback = nullptr;
};

}  // namespace ds
