#include "server/providers/ProviderMethods.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"
#include "platform/wire/WireLimits.h"
#include "server/core/ServerMetrics.h"
#include "server/providers/AnsiOriginals.h"
#include "server/providers/ApplyAnswer.h"
#include "server/providers/DeltaReadThread.h"
#include "server/providers/DeltaReader.h"
#include "server/providers/KeptOutcomes.h"
#include "server/providers/ProviderCatalogue.h"
#include "server/providers/ProviderRowSource.h"

namespace ds::server {
namespace {

using wire::TDataType;
using wire::TParamDirection;

// Below this size a delta is read whole before it is applied: a second thread would not pay.
constexpr size_t kApplyWhileReadingBytes = 64 * 1024;

const TProviderDef& ProviderOf(std::string_view className, const wire::TWireValue& name) {
  const std::string text = name.IsNull() ? std::string() : name.AsString();
  const TProviderDef* provider = FindProvider(className, text);
  if (!provider) throw EDatabaseError(FormatS("Provider '%s' not found", {text}));
  return *provider;
}

int32_t IntOr(const wire::TWireValue& value, int32_t fallback) { return value.IsNull() ? fallback : value.AsInt32(); }

// The answer travels as the text of a JSON value inside the result message, where each quote
// and backslash gains an escape. Room is left for the rest of the message.
void CheckAnswerFits(const std::string& text, int errorCount, size_t maxReply) {
  constexpr size_t kEnvelope = 64 * 1024;
  size_t size = text.size();
  for (char c : text)
    if (c == '"' || c == '\\') ++size;
  if (size + kEnvelope > maxReply)
    throw EDatabaseError(FormatS("The answer to this update (%s changes refused) would exceed the message size limit; "
                                 "nothing was applied",
                                 {std::to_string(errorCount)}));
}

std::string ApplyAuditDetail(const std::string& provider, size_t changes, int refused) {
  const size_t refusedCount = static_cast<size_t>(std::max(refused, 0));
  return "provider=" + provider + " changes=" + std::to_string(changes) +
         " accepted=" + std::to_string(changes >= refusedCount ? changes - refusedCount : 0) +
         " refused=" + std::to_string(refusedCount);
}

// The record of an apply that wrote nothing: failing to write it must not hide the apply's
// own outcome from its client.
void RecordQuietly(IAuditTrail& trail, const TAuditEntry& entry) noexcept {
  try {
    trail.AddAudit(entry);
  } catch (const std::exception&) {
  }
}

// The apply id, given by clients that keep one (ordinal 3); older ones send none. With it,
// the ids of earlier applies whose answer the client has (ordinal 4), which older clients
// do not send either.
std::optional<TApplyStamp> StampOf(const TMethodContext& context) {
  const wire::TWireValue& id = context.Input(3);
  std::vector<std::string> settled = ReadSettledIds(context.Input(4));
  if (id.IsNull()) return std::nullopt;
  TApplyStamp stamp = MakeApplyStamp(id.AsString(), context);
  stamp.Settled = std::move(settled);
  return stamp;
}

// For tests only: with DSSERVER_TEST_HOLD_REPLY=TEXT in the environment, the reply to a
// committed apply whose delta holds TEXT waits 60 s, so a test can kill the server between
// the commit and the reply. Unset (always, outside tests), it costs one look at a flag.
void HoldReplyForTest(std::string_view delta) {
  static const std::string marker = [] {
    const char* text = std::getenv("DSSERVER_TEST_HOLD_REPLY");
    return std::string(text ? text : "");
  }();
  if (marker.empty() || delta.find(marker) == std::string_view::npos) return;
  std::cerr << "test hook: holding the reply of a committed apply" << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TApplyResult ApplyDeltaText(ICatalogueStore& store, const TTableDef& table, std::string_view text, int32_t maxErrors,
                            const TApplyCheck& check, const TApplyStamp* stamp, const TApplyAudit& audit,
                            uint64_t& changeCount) {
  // A large delta is read on a second thread while the store writes what is read so far.
  // Originals that need the stored row as it was before the delta (ANSI ones standing for
  // other text) send the store back to reading the delta whole first.
  TChangeList changes;
  if (text.size() >= kApplyWhileReadingBytes) {
    TDeltaReadThread reader(text, table);
    if (auto streamed = store.ApplyChangeBatches(table, reader.Batches(), maxErrors, check, TAnsiOriginalsTest(table),
                                                 changes, stamp, audit)) {
      changeCount = reader.Batches().Pushed();
      return std::move(*streamed);
    }
  } else {
    changes = ReadDelta(text, table);
  }
  changeCount = changes.Size();
  ResolveAnsiOriginals(store, table, changes);
  return store.ApplyChangeList(table, changes, maxErrors, check, stamp, audit);
}

// The record of an apply that wrote something, in the apply's own transaction. The record
// of one that wrote nothing goes on its own (RecordFailedApply, RecordRolledBack).
TApplyAudit ApplyAuditOf(const TAuditEntry& base, const std::string& providerName) {
  return [base, providerName](const TApplyResult& outcome, size_t count, const std::string& keys) {
    TAuditEntry entry = base;
    entry.Outcome = outcome.ErrorCount > 0 ? "partly" : "ok";
    // Made in one piece: the keys of a large apply are a long text, which growing step by
    // step would leave the heap scattered with.
    entry.Detail = ApplyAuditDetail(providerName, count, outcome.ErrorCount);
    entry.Detail.reserve(entry.Detail.size() + keys.size() + 8);
    entry.Detail += " keys=[";
    entry.Detail += keys;
    entry.Detail += ']';
    return entry;
  };
}

// An apply that raised wrote nothing: that is recorded, and kept as the stamp's outcome
// unless the store cannot take it either.
void RecordFailedApply(ICatalogueStore& store, IAuditTrail& trail, const TAuditEntry& base,
                       const std::string& providerName, const TApplyStamp* stamp, const Exception& error) {
  TAuditEntry entry = base;
  entry.Outcome = "failed";
  entry.Detail = "provider=" + providerName + " error=" + error.ClassName();
  RecordQuietly(trail, entry);
  if (!stamp) return;
  try {
    store.KeepApplyOutcome(*stamp, TApplyState::Failed, FailedOutcomeText(error));
  } catch (const Exception&) {
    // With no outcome kept the id reads as not applied, which is as true.
  }
}

void RecordRolledBack(IAuditTrail& trail, const TAuditEntry& base, const std::string& providerName, int refused) {
  TAuditEntry entry = base;
  entry.Outcome = "rolled-back";
  entry.Detail = "provider=" + providerName + " refused=" + std::to_string(refused) +
                 " (over the most allowed; nothing was applied)";
  RecordQuietly(trail, entry);
}

}  // namespace

void ProviderGetRecords(std::shared_ptr<ICatalogueStore> store, std::string_view className, TMethodContext& context) {
  const TProviderDef& provider = ProviderOf(className, context.Input(0));
  const int32_t count = IntOr(context.Input(1), -1);
  const int32_t options = IntOr(context.Input(2), 0);
  const int32_t skip = IntOr(context.Input(4), 0);
  if (count < -1) throw EDatabaseError(FormatS("Invalid record count %s", {std::to_string(count)}));
  if (skip < 0) throw EDatabaseError(FormatS("Invalid number of rows to skip %s", {std::to_string(skip)}));
  const wire::TWireValue& params = context.Input(3);
  TRowQuery query;
  query.Filter = ReadProviderParams(params.IsNull() ? nullptr : &params.AsJSON(), *provider.Table, provider.Params);
  query.Skip = skip;
  query.MaxRows = (options & grReset) ? 0 : count;
  // The reader keeps the store alive while the client fetches its rows.
  context.SetReaderResult(std::make_unique<TProviderRowSource>(std::move(store), *provider.Table, std::move(query)));
}

void ProviderApplyUpdates(ICatalogueStore& store, IAuditTrail& trail, std::string_view className,
                          TMethodContext& context) {
  const TProviderDef& provider = ProviderOf(className, context.Input(0));
  const wire::TWireValue& delta = context.Input(1);
  if (delta.IsNull()) throw EDatabaseError("The delta is missing");
  const int32_t maxErrors = IntOr(context.Input(2), -1);
  if (maxErrors < -1) throw EDatabaseError(FormatS("Invalid maximum error count %s", {std::to_string(maxErrors)}));
  // A delta from the wire is held as its text; one built in this process is written out.
  std::string written;
  if (!delta.HasJSONText()) written = WriteJSON(delta.AsJSON());
  const std::string_view text = delta.HasJSONText() ? std::string_view(delta.AsJSONText()) : written;
  const TTableDef& table = *provider.Table;
  // The same id sent again gets the first one's outcome, never a second apply: the store
  // refuses to keep a second outcome for it (EApplyRepeated below).
  std::optional<TApplyStamp> stamp = StampOf(context);
  // An answer that cannot be sent must not follow a commit: it is checked before it, and is
  // what the store keeps as the outcome.
  std::string answerText;
  auto check = [&](const TApplyResult& outcome) {
    answerText = WriteJSON(*ApplyAnswer(outcome, table));
    CheckAnswerFits(answerText, outcome.ErrorCount, context.MaxReplySize());
  };
  if (stamp) stamp->AnswerText = [&](const TApplyResult&) { return answerText; };
  TAuditEntry base = context.Audit("apply");
  if (stamp) base.ApplyId = stamp->Id;
  const std::string providerName = context.Input(0).AsString();
  TApplyResult result;
  uint64_t changeCount = 0;
  try {
    result = ApplyDeltaText(store, table, text, maxErrors, check, stamp ? &*stamp : nullptr,
                            ApplyAuditOf(base, providerName), changeCount);
  } catch (const EApplyRepeated&) {
    // A request of this id ended before this one (or while it waited for it). Its outcome is
    // read as a client that lost the reply reads it: only once a standby has it too.
    return AnswerFromKept(store.SettleApply(*stamp, kOutcomeWait), context);
  } catch (const Exception& e) {
    RecordFailedApply(store, trail, base, providerName, stamp ? &*stamp : nullptr, e);
    throw;
  }
  if (result.RolledBack) {
    RecordRolledBack(trail, base, providerName, result.ErrorCount);
    // Nothing was guarded before a commit; the outcome is kept on its own.
    answerText = WriteJSON(*ApplyAnswer(result, table));
    if (stamp) store.KeepApplyOutcome(*stamp, TApplyState::Done, answerText);
  } else {
    HoldReplyForTest(text);
  }
  if (TServerMetrics* metrics = context.Metrics()) {
    const uint64_t refused = static_cast<uint64_t>(result.ErrorCount);
    metrics->ChangesApplied(result.RolledBack ? 0 : changeCount - std::min(changeCount, refused), refused);
  }
  context.SetResult(wire::TWireValue::JSONText(std::move(answerText)));
}

void RegisterProviderMethods(TMethodRegistry& registry, std::shared_ptr<ICatalogueStore> store,
                             std::shared_ptr<IAuditTrail> audit) {
  // AS_GetRecords only makes the reader, which the connection's thread reads its first
  // chunk from anyway: a hop to the worker pool and back would only add two wake-ups.
  for (const auto& serverClass : ProviderClasses()) {
    const std::string className(serverClass.ClassName);
    registry.Register(className, "AS_GetRecords",
                      {{"ProviderName", TDataType::WideString, TParamDirection::In},
                       {"Count", TDataType::Int32, TParamDirection::In},
                       {"Options", TDataType::Int32, TParamDirection::In},
                       {"Params", TDataType::JSONValue, TParamDirection::In},
                       {"Skip", TDataType::Int32, TParamDirection::In},
                       {"ReturnValue", TDataType::Reader, TParamDirection::Return}},
                      [store, className](TMethodContext& context) {
                        ProviderGetRecords(store, className, context);
                      });
    registry.Register(className, "AS_ApplyUpdates",
                      {{"ProviderName", TDataType::WideString, TParamDirection::In},
                       {"Delta", TDataType::JSONValue, TParamDirection::In},
                       {"MaxErrors", TDataType::Int32, TParamDirection::In},
                       {"ApplyId", TDataType::WideString, TParamDirection::In},
                       {"SettledIds", TDataType::JSONValue, TParamDirection::In},
                       {"ReturnValue", TDataType::JSONValue, TParamDirection::Return}},
                      [store, audit, className](TMethodContext& context) {
                        ProviderApplyUpdates(*store, *audit, className, context);
                      },
                      true);
    // It may wait a few seconds for an apply of the id still under way.
    registry.Register(className, "AS_ApplyOutcome",
                      {{"ApplyId", TDataType::WideString, TParamDirection::In},
                       {"ReturnValue", TDataType::JSONValue, TParamDirection::Return}},
                      [store](TMethodContext& context) { ProviderApplyOutcome(*store, context); }, true);
    // A client that ends in order names the applies it has the answer of, so that their
    // outcomes do not wait out their day.
    registry.Register(className, "AS_ForgetApplies", {{"SettledIds", TDataType::JSONValue, TParamDirection::In}},
                      [store](TMethodContext& context) { ProviderForgetApplies(*store, context); }, true);
  }
}

}  // namespace ds::server
