#pragma once
// The client data container: the connection, the provider connections and the client
// datasets through which every page reaches the server (pictures and hints live in the UI).
#include <exception>
#include <functional>
#include <memory>

#include "container/PendingChanges.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DSProviderConnection.h"
#include "platform/db/IntegerField.h"
#include "platform/db/ReconcileErrorDialog.h"
#include "platform/db/StringField.h"
#include "platform/dbx/SQLConnection.h"

namespace ds {

class TDataSource;

class TDMClientContainer {
 public:
  /// Creates every component, in order, configured and closed.
  TDMClientContainer();
  /// Closes the datasets without asking the server, then the connection.
  ~TDMClientContainer();
  TDMClientContainer(const TDMClientContainer&) = delete;
  TDMClientContainer& operator=(const TDMClientContainer&) = delete;

  std::unique_ptr<TClientDataSet> CDSEmployee;               ///< employees, detail of CDSCountry
  std::unique_ptr<TClientDataSet> CDSCountry;                ///< countries
  std::unique_ptr<TDSProviderConnection> DSPCEmployeeRDM;    ///< "TEmployeeServerRDM"
  std::unique_ptr<TDSProviderConnection> DSCMainServerModule;  ///< "TDMMainServerModule"
  std::unique_ptr<TClientDataSet> CDSJobs;                   ///< jobs, four persistent fields
  TIntegerField* CDSJobsJOBID = nullptr;                     ///< JOBID, "ID" (owned by CDSJobs)
  TStringField* CDSJobsJOBNAME = nullptr;                    ///< JOBNAME, "Name"
  TStringField* CDSJobsDESCRIPTION = nullptr;                ///< DESCRIPTION, "Description"
  TStringField* CDSJobsJOBCMD = nullptr;                     ///< JOBCMD, "CMD"
  std::unique_ptr<TDSProviderConnection> DSPLookupRDM;       ///< "TLookupServerRDM", unused
  std::unique_ptr<TClientDataSet> CDSDepartment;             ///< no provider, never opened
  std::unique_ptr<TSQLConnection> MyDSServer;                ///< the data server connection
  std::unique_ptr<TClientDataSet> CDSCopy;                   ///< filled from a reader of rows
  /// Keeps the change logs of CDSJobs, CDSCountry and CDSEmployee on disk once a folder and
  /// a login are set (nothing is kept before).
  std::unique_ptr<TPendingChanges> PendingChanges;

  /// Sets MyDSServer's stored parameter list: the driver unit and the two authentication
  /// entries with these values (deployment settings; log-in always replaces both).
  void SetStoredAuthentication(const std::string& user, const std::string& password);
  /// Adds the transport entries to MyDSServer's stored list (deployment settings):
  /// "CommunicationProtocol", and for TLS "TLSCAFile" and "TLSServerName" when given. An empty
  /// protocol adds nothing, so the driver's default, plain TCP, is used.
  void SetTransport(const std::string& protocol, const std::string& caFile, const std::string& serverName);

  /// Links CDSEmployee to the shell's data source of CDSCountry (null unlinks).
  void SetEmployeeMasterSource(TDataSource* dsCountry);

  /// Makes the reconcile dialog for one refused change (the Qt form, or a test double).
  std::function<std::unique_ptr<IReconcileErrorDialog>()> ReconcileErrorDialogFactory;
  /// Shows an exception the way the application's default error display does.
  std::function<void(std::exception_ptr)> OnShowException;
  /// Shows a message box (ShowMessage): what became of an apply whose reply was lost.
  std::function<void(const std::string&)> OnShowMessage;

  /// The message that tells the user what became of an apply whose reply was lost; empty
  /// when the reconcile dialog tells it.
  static std::string ApplySettledMessage(const TClientDataSet& dataSet, const TApplySettlement& settlement);

  /// The reconcile-error event of CDSJobs: shows the dialog and takes its action.
  void CDSJobsReconcileError(TDataSet& DataSet, EReconcileError& E, TUpdateKind UpdateKind,
                             TReconcileAction& Action);

 private:
  void CreateJobsFields();
  /// Once connected again, the datasets settle the applies whose replies were lost,
  /// before anything else is sent for them.
  void SettlePendingApplies();
};

}  // namespace ds
