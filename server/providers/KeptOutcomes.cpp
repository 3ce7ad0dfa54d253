#include "server/providers/KeptOutcomes.h"

#include <chrono>

#include "platform/json/JSON.h"
#include "platform/sys/StrUtils.h"

namespace ds::server {
namespace {

// An error raised again from its kept class and message, so the client raises what it
// would have raised had the first reply arrived.
class EKeptError : public EDatabaseError {
 public:
  EKeptError(std::string className, const std::string& message)
      : EDatabaseError(message), FClassName(std::move(className)) {}
  const char* ClassName() const override { return FClassName.c_str(); }

 private:
  std::string FClassName;
};

void CheckOwner(const TApplyOutcome& kept, const TMethodContext& context) {
  if (kept.User != context.UserName()) throw EDatabaseError("The apply id belongs to another user's apply");
}

std::string Quoted(const std::string& text) {
  TJSONString s(text);
  return WriteJSON(s);
}

}  // namespace

TApplyStamp MakeApplyStamp(const std::string& id, const TMethodContext& context) {
  CheckApplyId(id);
  TApplyStamp stamp;
  stamp.Id = id;
  stamp.User = context.UserName();
  stamp.Time = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return stamp;
}

std::string FailedOutcomeText(const Exception& error) {
  return "{\"Class\":" + Quoted(error.ClassName()) + ",\"Message\":" + Quoted(error.Message()) + "}";
}

void AnswerFromKept(const TApplyOutcome& kept, TMethodContext& context) {
  CheckOwner(kept, context);
  switch (kept.State) {
    case TApplyState::Done:
      context.SetResult(wire::TWireValue::JSONText(kept.Text));
      return;
    case TApplyState::Failed: {
      TJSONValuePtr error = TJSONObject::ParseJSONValue(kept.Text);
      const TJSONObject* object = error ? dynamic_cast<const TJSONObject*>(error.get()) : nullptr;
      const TJSONValue* name = object ? object->GetValue("Class") : nullptr;
      const TJSONValue* message = object ? object->GetValue("Message") : nullptr;
      if (!name || !message) throw EDatabaseError("The kept outcome of this apply is damaged");
      throw EKeptError(name->Value(), message->Value());
    }
    case TApplyState::NotApplied:
    case TApplyState::Running:
      break;
  }
  throw EDatabaseError("These changes were not applied: their client has given this apply up");
}

void ProviderApplyOutcome(ICatalogueStore& store, TMethodContext& context) {
  const wire::TWireValue& id = context.Input(0);
  const TApplyStamp stamp = MakeApplyStamp(id.IsNull() ? std::string() : id.AsString(), context);
  const TApplyOutcome outcome = store.SettleApply(stamp, kOutcomeWait);
  CheckOwner(outcome, context);
  std::string text = "{\"State\":\"" + std::string(ApplyStateName(outcome.State)) + "\"";
  if (outcome.State == TApplyState::Done) text += ",\"Answer\":" + outcome.Text;
  if (outcome.State == TApplyState::Failed) text += ",\"Error\":" + outcome.Text;
  text += "}";
  context.SetResult(wire::TWireValue::JSONText(std::move(text)));
}

}  // namespace ds::server
