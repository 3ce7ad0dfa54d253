#include "pages/CallbackPage.h"

#include "pages/AnchorLayout.h"
#include "pages/ClickHandler.h"
#include "pages/DesignFont.h"
#include "pages/InputLock.h"
#include "pages/MessageCallback.h"
#include "pages/ServerConnection.h"
#include "container/DMClient.h"
#include "platform/sys/StrUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "proxy/DSClientProxy.h"

#include <QCoreApplication>
#include "ui_CallbackPage.h"

namespace ds {

TCallbackPage::TCallbackPage(QWidget* parent) : TDeferredPage(parent), ui(*this) { BuildUnlessLater(); }

void TCallbackPage::Build() {
  ui->setupUi(this);
  ApplyDesignFonts(this);
  new TAnchorLayout(this, QSize(785, 477));
  ConnectClick(ui->Button9, this, &TCallbackPage::Button9Click);
}

TCallbackPage::~TCallbackPage() = default;

void TCallbackPage::Button9Click(QObject* /*Sender*/) {
  auto logFunction = std::make_shared<const std::function<TJSONValuePtr(const TJSONValue*)>>(
      [this](const TJSONValue* Arg) { return LogCallback(Arg); });
  // This reference gives the callback back when the click ends, also when it never reaches a
  // command; the backup command holds its own while it runs.
  TDBXCallbackRef created = TMessageCallback::Create(logFunction);
  auto* callback = static_cast<TMessageCallback*>(created.get());
  if (FCallback) *FCallback = callback;
  struct TForgetOnExit {
    TMessageCallback** Field;
    TMessageCallback* Made;
    ~TForgetOnExit() {
      if (Field && *Field == Made) *Field = nullptr;  // the object goes with this click
    }
  } forget{FCallback, callback};

  const std::string answer = InputBox("Database backup", "Backup file name", "mybackup.bak");
  if (Trim(answer).empty()) return;
  TDSServerBatchClient proxy(DBXConnectionOf(FContainer));
  try {
    // The log's own message handling must not let another control start a server call
    // while the backup holds the connection: only the log takes input meanwhile.
    const TInputLock lock(ui->MMBackupLog);
    proxy.StartBackup(callback, answer);  // the name as typed, blanks included
  } catch (const std::exception& e) {
    ShowMessage(e.what());
    FContainer->MyDSServer->Close();
    FContainer->MyDSServer->Open();
  }
}

TJSONValuePtr TCallbackPage::LogCallback(const TJSONValue* Arg) {
  // Another kind of argument carries no pairs: nothing is logged and null answers it.
  const TJSONObject* object = Arg ? Arg->As<TJSONObject>() : nullptr;
  if (!object || object->Size() == 0) return nullptr;
  std::string running;
  for (int i = 0; i < object->Size(); ++i) {
    const TJSONPair* pair = object->Get(i);
    running += FormatS("%s ==>> \"%s\"", {pair->JsonString()->Value(), pair->JsonValue()->Value()});
    ui->MMBackupLog->appendPlainText(QString::fromStdString(running));
    ui->MMBackupLog->repaint();
    // Keeps the window alive while the backup runs.
    if (TApplication* application = TApplication::Instance()) application->ProcessMessages();
    else QCoreApplication::processEvents();
  }
  return std::make_unique<TJSONTrue>();
}

}  // namespace ds
