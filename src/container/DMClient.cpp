/*
 * Builds the client's datasets and server connections, wires them together, and turns the outcome
 * of an apply into text for the user. Datasets reach the server through a provider connection, and
 * the provider connections share one SQL connection. Jobs, countries and employees also report
 * their change logs to the pending-changes journals. Each time the link is made, these three
 * settle applies whose replies were lost, and the result goes to the message callback. Pointers
 * between the components are raw, so teardown order matters as much as creation order.
 */
#include "container/DMClient.h"

#include <chrono>

#include "platform/db/DataSource.h"

namespace ds {

namespace {

std::unique_ptr<TClientDataSet> NewClientDataSet(const char* name, const char* provider,
                                                 TDSProviderConnection* connection, int packetSize) {
  auto ds = std::make_unique<TClientDataSet>();
  ds->SetName(name);
  ds->SetProviderName(provider);
  ds->SetRemoteServer(connection);
  ds->SetPacketSize(packetSize);
  return ds;
}

std::unique_ptr<TDSProviderConnection> NewProviderConnection(const char* name, const char* serverClass) {
  auto pc = std::make_unique<TDSProviderConnection>();
  pc->SetName(name);
  pc->SetServerClassName(serverClass);
  return pc;
}

}  // namespace

TDMClientContainer::TDMClientContainer() {
  // Created in the container's order; references are resolved once all exist.
  CDSEmployee = NewClientDataSet("CDSEmployee", "DSPEmployee", nullptr, 0);
  // The provider connections don't exist yet at this point, so null is passed here and
  // SetRemoteServer fills it in below.
  CDSCountry = NewClientDataSet("CDSCountry", "DSPCountry", nullptr, -1);
  DSPCEmployeeRDM = NewProviderConnection("DSPCEmployeeRDM", "TEmployeeServerRDM");
  DSCMainServerModule = NewProviderConnection("DSCMainServerModule", "TDMMainServerModule");
  CDSJobs = NewClientDataSet("CDSJobs", "DSPJob", nullptr, -1);
  CreateJobsFields();
  DSPLookupRDM = NewProviderConnection("DSPLookupRDM", "TLookupServerRDM");
  CDSDepartment = NewClientDataSet("CDSDepartment", "", nullptr, 0);
  MyDSServer = std::make_unique<TSQLConnection>();
  MyDSServer->SetDriverName("DataServer");
  MyDSServer->SetLoginPrompt(false);
  // Writes into MyDSServer's parameter list, so the connection must already exist.
  SetStoredAuthentication("", "");
  CDSCopy = NewClientDataSet("CDSCopy", "", nullptr, -1);

  DSPCEmployeeRDM->SetSQLConnection(MyDSServer.get());
  DSCMainServerModule->SetSQLConnection(MyDSServer.get());
  DSPLookupRDM->SetSQLConnection(MyDSServer.get());
  CDSCountry->SetRemoteServer(DSPCEmployeeRDM.get());
  CDSEmployee->SetRemoteServer(DSPCEmployeeRDM.get());
  CDSJobs->SetRemoteServer(DSCMainServerModule.get());

  // Employees follow the current country: the master's COUNTRY selects the rows by JOB_COUNTRY.
  // The master source itself is linked later, through SetEmployeeMasterSource.
  CDSEmployee->SetMasterFields("COUNTRY");
  CDSEmployee->SetIndexFieldNames("JOB_COUNTRY");
  CDSEmployee->Params().CreateParam(ftWideString, "JOB_COUNTRY", ptUnknown)->SetValue("Australia");
  PendingChanges = std::make_unique<TPendingChanges>();
  // Attach before any login: SetLogin looks for kept journals only for datasets attached by then.
  // The server class goes into the journal header, and a journal whose class differs is set aside.
  PendingChanges->Attach(*CDSJobs, DSCMainServerModule->ServerClassName());
  PendingChanges->Attach(*CDSCountry, DSPCEmployeeRDM->ServerClassName());
  PendingChanges->Attach(*CDSEmployee, DSPCEmployeeRDM->ServerClassName());
  CDSJobs->OnReconcileError = [this](TDataSet& ds, EReconcileError& e, TUpdateKind kind, TReconcileAction& action) {
    CDSJobsReconcileError(ds, e, kind, action);
  };
  for (TClientDataSet* ds : {CDSCountry.get(), CDSEmployee.get(), CDSJobs.get()}) {
    // OnShowMessage is tested when the event fires, so it may be assigned after construction. An
    // empty text means there is nothing left to tell.
    ds->OnApplySettled = [this](TClientDataSet& dataSet, const TApplySettlement& settlement) {
      const std::string text = ApplySettledMessage(dataSet, settlement);
      if (!text.empty() && OnShowMessage) OnShowMessage(text);
    };
  }
  MyDSServer->AddAfterConnect([this] { SettlePendingApplies(); });
}

void TDMClientContainer::SettlePendingApplies() {
  for (TClientDataSet* ds : {CDSCountry.get(), CDSEmployee.get(), CDSJobs.get()}) ds->SettlePendingApply();
}

namespace {

// The data as the user knows it from the pages; a dataset's component name means nothing to
// them.
std::string UserName(const TClientDataSet& dataSet) {
  // These strings must match the names given in the constructor; a dataset that matches none is
  // shown by its component name.
  if (dataSet.Name() == "CDSJobs") return "the jobs";
  if (dataSet.Name() == "CDSCountry") return "the countries";
  if (dataSet.Name() == "CDSEmployee") return "the employees";
  return dataSet.Name();
}

}  // namespace

std::string TDMClientContainer::ApplySettledMessage(const TClientDataSet& dataSet, const TApplySettlement& settlement) {
  const std::string data = UserName(dataSet);
  switch (settlement.Kind) {
    case TApplySettlement::TKind::Applied:
      if (settlement.Refused == 0) return "The changes were applied.";
      // The reconcile dialog has shown each refused change.
      if (dataSet.OnReconcileError) return std::string();
      // With Refused 1 for the countries this reads "except 1 that the server refused; it stays in
      // the countries."; with 3 it reads "they stay".
      return "The changes were applied, except " + std::to_string(settlement.Refused) +
             (settlement.Refused == 1 ? " that the server refused; it stays" : " that the server refused; they stay") +
             " in " + data + ".";
    case TApplySettlement::TKind::NotApplied:
      return "Nothing was applied: the link broke before the server took the changes to " + data +
             ". They are still there; press ApplyUpdates to send them again.";
    case TApplySettlement::TKind::Failed:
      return "The changes to " + data + " were not applied: " + settlement.Message;
  }
  return std::string();
}

void TDMClientContainer::SetStoredAuthentication(const std::string& user, const std::string& password) {
  // Written line by line: an empty value keeps its entry (the name-value rule would drop it).
  TNameValueList& params = MyDSServer->Params();
  // Clear also drops whatever SetTransport added, so SetTransport has to be called after this.
  params.Clear();
  params.Add("DriverUnit=DBXDataServer");
  params.Add("DSAuthenticationUser=" + user);
  params.Add("DSAuthenticationPassword=" + password);
}

void TDMClientContainer::SetTransport(const std::string& protocol, const std::string& caFile,
                                      const std::string& serverName) {
  // Without a protocol the other two arguments are ignored as well.
  if (protocol.empty()) return;
  TNameValueList& params = MyDSServer->Params();
  params.SetValue("CommunicationProtocol", protocol);
  if (!caFile.empty()) params.SetValue("TLSCAFile", caFile);
  if (!serverName.empty()) params.SetValue("TLSServerName", serverName);
}

void TDMClientContainer::CreateJobsFields() {
  auto setup = [](TField& f, const char* name, const char* label, bool required, TProviderFlags flags) {
    f.SetFieldName(name);
    f.SetDisplayLabel(label);
    f.SetRequired(required);
    f.SetProviderFlags(flags);
  };
  // The field list takes ownership and hands back a plain pointer, so the CDSJobs… field members
  // are valid only while CDSJobs lives.
  CDSJobsJOBID = CDSJobs->Fields().Add(std::make_unique<TIntegerField>());
  setup(*CDSJobsJOBID, "JOBID", "ID", true, pfInUpdate | pfInWhere | pfInKey);
  CDSJobsJOBNAME = CDSJobs->Fields().Add(std::make_unique<TStringField>(150));
  setup(*CDSJobsJOBNAME, "JOBNAME", "Name", true, kDefaultProviderFlags);
  CDSJobsDESCRIPTION = CDSJobs->Fields().Add(std::make_unique<TStringField>(300));
  setup(*CDSJobsDESCRIPTION, "DESCRIPTION", "Description", true, kDefaultProviderFlags);
  CDSJobsJOBCMD = CDSJobs->Fields().Add(std::make_unique<TStringField>(600));
  setup(*CDSJobsJOBCMD, "JOBCMD", "CMD", false, kDefaultProviderFlags);
}

// DetachAll calls into the datasets through raw pointers, so it must run before the resets. The
// destructor of PendingChanges calls it again later, on an empty list.
TDMClientContainer::~TDMClientContainer() {
  // The journals stay as they are: closing the datasets now is no user's choice to drop
  // their changes (discarding on exit undoes them first, which empties the journals).
  PendingChanges->DetachAll();
  // Datasets first (they use the provider connections), those next (they are registered
  // with the connection), the connection last.
  CDSCopy.reset();
  // The resets are explicit because members die in reverse order of declaration, which would
  // destroy MyDSServer before most of the objects that point to it.
  CDSDepartment.reset();
  CDSJobs.reset();
  CDSEmployee.reset();
  CDSCountry.reset();
  DSPLookupRDM.reset();
  DSCMainServerModule.reset();
  DSPCEmployeeRDM.reset();
  MyDSServer.reset();
}

void TDMClientContainer::SetEmployeeMasterSource(TDataSource* dsCountry) { CDSEmployee->SetMasterSource(dsCountry); }

void TDMClientContainer::CDSJobsReconcileError(TDataSet& DataSet, EReconcileError& E, TUpdateKind UpdateKind,
                                               TReconcileAction& Action) {
  try {
    // Thrown inside the try on purpose: a missing dialog ends the same way as one that fails, with
    // an abort and a shown error.
    if (!ReconcileErrorDialogFactory) throw EInvalidOperation("No reconcile error dialog is available");
    std::unique_ptr<IReconcileErrorDialog> dialog = ReconcileErrorDialogFactory();
    if (!dialog) throw EInvalidOperation("No reconcile error dialog is available");
    Action = dialog->Execute(DataSet, E, UpdateKind);
  } catch (...) {
    // Set before anything can leave the handler, so the caller finds raAbort whether the exception
    // is shown or rethrown.
    Action = TReconcileAction::raAbort;
    // With no display callback the original exception passes on to the caller instead of being
    // lost.
    if (!OnShowException) throw;
    OnShowException(std::current_exception());
  }
}

}  // namespace ds
