/*
 * Runs a blocking connection attempt on a worker thread while a nested event loop keeps the login
 * dialog responsive. The worker leaves either a connection or an exception in locals of Connect,
 * and the dialog's finished signal triggers a cancel object shared with the attempt. Those locals
 * are read only after the join, so they need no lock.
 */
#include "shell/LoginWait.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <exception>
#include <thread>

#include "platform/sys/Exceptions.h"
#include "platform/wire/ConnectCancel.h"
#include "shell/Login.h"

namespace ds {

namespace {

void SetEditable(TFrmLogin& login, bool editable) {
  for (QWidget* w : login.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Button2 is skipped so that the user can still cancel.
    if (w->objectName() != QLatin1String("Button2")) w->setEnabled(editable);
  }
}

}  // namespace

TLoginWait::TLoginWait(TFrmLogin& login) : FLogin(login) {
  SetEditable(FLogin, false);
  FLogin.show();
  if (auto* cancel = FLogin.findChild<QPushButton*>(QStringLiteral("Button2"))) cancel->setFocus(Qt::OtherFocusReason);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TLoginWait::~TLoginWait() {
  QGuiApplication::restoreOverrideCursor();
  FLogin.hide();
  SetEditable(FLogin, true);
}

std::shared_ptr<TDBXConnection> TLoginWait::Connect(const TDBXConnectionSettings& settings) {
  TDBXConnectionSettings attempt = settings;
  auto cancel = std::make_shared<wire::TConnectCancel>();
  attempt.Cancel = cancel;
  // Cancel, Esc and the close box all end the dialog; any of them gives up the attempt.
  const auto watch = QObject::connect(&FLogin, &QDialog::finished, &FLogin, [this, cancel] {
    FCancelled = true;
    cancel->Cancel();
  });
  QEventLoop loop;
  std::shared_ptr<TDBXConnection> connection;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      connection = TDBXConnection::Connect(attempt);
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued to the loop's thread, so a worker that finishes before exec() starts still ends the
    // loop.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  QObject::disconnect(watch);
  // Cancelling wins over the outcome: a connection made just before is closed, and a failure is
  // dropped in favour of EAbort.
  if (FCancelled) {
    if (connection) connection->Close();
    throw EAbort("The login was cancelled");
  }
  if (failure) std::rethrow_exception(failure);
  return connection;
}

}  // namespace ds
