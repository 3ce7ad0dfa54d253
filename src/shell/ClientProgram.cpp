#include "shell/ClientProgram.h"

#include "container/DMClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/ReconcileErrorDialog.h"
#include "shell/ClientSettings.h"
#include "shell/DMClientImages.h"
#include "shell/Login.h"
#include "shell/MainForm.h"

namespace ds {

TClientProgram::TClientProgram(int& argc, char** argv)
    : FApplication(std::make_unique<TApplication>(argc, argv)) {
  FApplication->SetMainFormOnTaskBar(true);
  FApplication->SetTitle("DeduDidi Rozava Ririzar - Aza32");
  FApplication->CreateForm(FrmMain);
  FApplication->CreateForm(FrmLogin);
  FApplication->CreateForm(DMClientContainer);
  FApplication->CreateForm(DMClientImages);
  FrmLogin->SetImages(*DMClientImages);
  const TClientSettings settings = TClientSettings::Read();
  FrmLogin->ApplySettings(settings);
  DMClientContainer->SetStoredAuthentication(settings.StoredAuthUser, settings.StoredAuthPassword);
  DMClientContainer->SetTransport(settings.CommunicationProtocol, settings.TlsCAFile, settings.TlsServerName);
  FrmMain->SetLogin(*FrmLogin);
  FrmMain->SetContainer(*DMClientContainer);
  DMClientContainer->ReconcileErrorDialogFactory = [] { return std::make_unique<TReconcileErrorDialog>(); };
  DMClientContainer->OnShowException = [](std::exception_ptr error) { TApplication::HandleException(error); };
}

// The application object destroys what it created, last created first.
TClientProgram::~TClientProgram() = default;

int TClientProgram::Run() {
  const int exitCode = FApplication->Run();
  DMClientContainer->MyDSServer->Close();
  return exitCode;
}

}  // namespace ds
