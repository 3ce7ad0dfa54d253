/*
 * Starts the client, wires its long-lived objects together and runs it to its exit code. The
 * constructor creates the windows and data modules first, then pushes the settings, read once,
 * into the login dialog and the connection, and last installs the container's handlers. Run enters
 * the message loop and closes the connection when it ends. The application object owns everything
 * created here; the public pointers only refer to it.
 */
#include "shell/ClientProgram.h"

#include <chrono>
#include <cstdio>

#include "container/DMClient.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ReconcileErrorDialog.h"
#include "shell/ClientSettings.h"
#include "shell/DMClientImages.h"
#include "shell/Login.h"
#include "shell/MainForm.h"

namespace ds {

namespace {

// A bad value is named on standard error and the built-in bound kept, as for an unreadable
// settings file: the client still starts.
void ApplyReplyTimeout(TSQLConnection& connection, const std::string& seconds) {
  if (seconds.empty()) return;
  try {
    connection.SetReplyTimeout(std::chrono::seconds(StrToInt(seconds)));
  } catch (const Exception& e) {
    // The bound is read back from the connection, so the message gives the one in force, not the
    // refused text: 30000 ms prints as 30.
    std::fprintf(stderr, "dsclient: ReplyTimeout: %s; %lld s is used\n", e.what(),
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(connection.ReplyTimeout()).count()));
  }
}

}  // namespace

TClientProgram::TClientProgram(int& argc, char** argv)
    : FApplication(std::make_unique<TApplication>(argc, argv)) {
  FApplication->SetMainFormOnTaskBar(true);
  FApplication->SetTitle("Data Server Client");
  // These calls fill the member pointers that the linking below dereferences, so all four come
  // first.
  FApplication->CreateForm(FrmMain);
  FApplication->CreateForm(FrmLogin);
  FApplication->CreateForm(DMClientContainer);
  FApplication->CreateForm(DMClientImages);
  FrmLogin->SetImages(*DMClientImages);
  const TClientSettings settings = TClientSettings::Read();
  FrmLogin->ApplySettings(settings);
  DMClientContainer->SetStoredAuthentication(settings.StoredAuthUser, settings.StoredAuthPassword);
  DMClientContainer->SetTransport(settings.CommunicationProtocol, settings.TlsCAFile, settings.TlsServerName);
  ApplyReplyTimeout(*DMClientContainer->MyDSServer, settings.ReplyTimeout);
  FrmMain->SetLogin(*FrmLogin);
  FrmMain->SetContainer(*DMClientContainer);
  // Each call makes a fresh dialog that the caller owns.
  DMClientContainer->ReconcileErrorDialogFactory = [] { return std::make_unique<TReconcileErrorDialog>(); };
  DMClientContainer->OnShowException = [](std::exception_ptr error) { TApplication::HandleException(error); };
  DMClientContainer->OnShowMessage = [](const std::string& text) { ShowMessage(text); };
  DMClientContainer->PendingChanges->SetFolder(TPendingChanges::DefaultFolder());
  DMClientContainer->PendingChanges->OnWriteError = [](const std::string& text) { ShowMessage(text); };
}

// The application object destroys what it created, last created first.
TClientProgram::~TClientProgram() = default;

int TClientProgram::Run() {
  const int exitCode = FApplication->Run();
  // The container still lives here, as the application object is destroyed only with this program
  // object.
  DMClientContainer->MyDSServer->Close();
  return exitCode;
}

}  // namespace ds
