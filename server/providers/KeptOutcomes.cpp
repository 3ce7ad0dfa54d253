/*
 * Keeps the result of an apply retrievable after its reply was lost. An outcome is a state with a
 * text: the answer's JSON for a done apply, or an object with Class and Message for a failed one.
 * FailedOutcomeText writes that object, AnswerFromKept parses it back into an exception, and
 * ProviderApplyOutcome passes it on as it stands. Apply ids are checked before the store sees
 * them, and kept outcomes are answered only to the user they belong to.
 */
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
  // The pointer is into FClassName, so it is valid only as long as the exception object lives.
  const char* ClassName() const override { return FClassName.c_str(); }

 private:
  std::string FClassName;
};

void CheckOwner(const TApplyOutcome& kept, const TMethodContext& context) {
  if (kept.User != context.UserName()) throw EDatabaseError("The apply id belongs to another user's apply");
}

// The JSON writer adds the quotes and escapes, so a quote or line break in an error message cannot
// break the object built around it.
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
      // Text that does not parse, is not an object or lacks a member leaves a null pointer here,
      // and all these cases end in the same "damaged" error.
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
  // The owner is known only from the outcome, so this check follows the store call but precedes
  // any use of the state or text.
  CheckOwner(outcome, context);
  std::string text = "{\"State\":\"" + std::string(ApplyStateName(outcome.State)) + "\"";
  // The kept text is already JSON and goes in unquoted; a state other than Done or Failed is
  // answered with "State" alone.
  if (outcome.State == TApplyState::Done) text += ",\"Answer\":" + outcome.Text;
  if (outcome.State == TApplyState::Failed) text += ",\"Error\":" + outcome.Text;
  text += "}";
  context.SetResult(wire::TWireValue::JSONText(std::move(text)));
}

std::vector<std::string> ReadSettledIds(const wire::TWireValue& value) {
  std::vector<std::string> ids;
  if (value.IsNull()) return ids;
  const std::string tooMany = FormatS("The settled apply ids must be an array of at most %s apply ids",
                                      {std::to_string(kMaxSettledApplyIds)});
  // Each id is 34 bytes in the array: a text far longer is not read at all.
  if (value.HasJSONText() && value.AsJSONText().size() > 64 * kMaxSettledApplyIds) throw EDatabaseError(tooMany);
  const TJSONValue& json = value.AsJSON();
  // A JSON null inside the value counts as no ids, just like a null value.
  if (dynamic_cast<const TJSONNull*>(&json)) return ids;
  const auto* array = dynamic_cast<const TJSONArray*>(&json);
  if (!array || array->Size() > static_cast<int>(kMaxSettledApplyIds)) throw EDatabaseError(tooMany);
  ids.reserve(static_cast<size_t>(array->Size()));
  for (int i = 0; i < array->Size(); ++i) {
    const TJSONValue* id = array->Get(i);
    // A number is a kind of string to the JSON classes: only a string is an id.
    if (!dynamic_cast<const TJSONString*>(id) || dynamic_cast<const TJSONNumber*>(id))
      throw EDatabaseError("Each settled apply id must be a string");
    ids.push_back(id->Value());
    // A malformed id raises here, so the caller gets either the full list or none of it.
    CheckApplyId(ids.back());
  }
  return ids;
}

void ProviderForgetApplies(ICatalogueStore& store, TMethodContext& context) {
  // The whole list is read before the store is called, so one bad id means nothing is forgotten.
  const std::vector<std::string> ids = ReadSettledIds(context.Input(0));
  store.ForgetApplyOutcomes(context.UserName(), ids);
}

}  // namespace ds::server
