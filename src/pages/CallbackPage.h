#pragma once
#include "pages/DeferredPage.h"
#include <memory>

#include "platform/json/JSON.h"

namespace Ui {
class TCallbackPage;
}

namespace ds {

class TDMClientContainer;
class TMessageCallback;

/// The "Callback" page: a server backup whose callbacks fill a log.
class TCallbackPage : public TDeferredPage {
  Q_OBJECT

 public:
  /// Builds the page with all its controls (see TDeferredPage).
  explicit TCallbackPage(QWidget* parent = nullptr);
  ~TCallbackPage() override;

  /// The container whose connection the page's proxies use (borrowed).
  void SetContainer(TDMClientContainer* container) { FContainer = container; }
  /// The main window's field that holds the latest callback object (borrowed).
  void SetCallbackField(TMessageCallback*& field) { FCallback = &field; }

  /// Click of Button9: asks for a file name and runs the server's backup, logging its
  /// callbacks; a failed backup is reported and the connection reopened.
  void Button9Click(QObject* Sender);
  /// The log function's body: one line per pair of the callback's object, each holding the
  /// pairs so far; answers true, or nothing for an object without pairs.
  TJSONValuePtr LogCallback(const TJSONValue* Arg);

 private:
  void Build() override;

  TForm<Ui::TCallbackPage> ui;
  TDMClientContainer* FContainer = nullptr;
  TMessageCallback** FCallback = nullptr;
};

}  // namespace ds
