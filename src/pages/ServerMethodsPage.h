#pragma once
#include <QWidget>
#include <memory>

namespace Ui {
class TServerMethodsPage;
}

namespace ds {

class TDMClientContainer;

/// The "Using Server Methods" page: server date and time, the job list and job detail.
class TServerMethodsPage : public QWidget {
  Q_OBJECT

 public:
  /// Builds the page with all its controls.
  explicit TServerMethodsPage(QWidget* parent = nullptr);
  ~TServerMethodsPage() override;

  /// The container whose connection the page's proxies use (borrowed).
  void SetContainer(TDMClientContainer* container) { FContainer = container; }

  /// Click of Button4.
  void Button4Click(QObject* Sender);
  /// Click of ApplyUpdates.
  void ApplyUpdatesClick(QObject* Sender);
  /// Click of Button5.
  void Button5Click(QObject* Sender);

 private:
  std::unique_ptr<Ui::TServerMethodsPage> ui;
  TDMClientContainer* FContainer = nullptr;
};

}  // namespace ds
