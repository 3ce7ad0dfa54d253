/*
 * Turns apply states into their stored names and back, and raises the errors for a malformed apply
 * id and for a user with too many kept outcomes.
 */
#include "server/store/ApplyOutcome.h"

#include "platform/sys/StrUtils.h"

namespace ds::server {

std::string_view ApplyStateName(TApplyState state) {
  switch (state) {
    case TApplyState::Done: return "done";
    case TApplyState::Failed: return "failed";
    case TApplyState::NotApplied: return "not-applied";
    case TApplyState::Running: return "running";
  }
  return "not-applied";
}

TApplyState ApplyStateFromName(std::string_view name) {
  // Searching through ApplyStateName keeps both directions in step, but a new state must be added
  // to this list as well.
  for (TApplyState s : {TApplyState::Done, TApplyState::Failed, TApplyState::NotApplied, TApplyState::Running})
    if (ApplyStateName(s) == name) return s;
  throw EDatabaseError(FormatS("Unknown state '%s' of a kept apply outcome", {std::string(name)}));
}

void CheckApplyId(std::string_view id) {
  bool good = id.size() == 32;
  // Uppercase digits are refused, so one id cannot appear in two spellings.
  for (char c : id) good = good && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!good) throw EDatabaseError("The apply id must be 32 lowercase hexadecimal digits");
}

void RaiseTooManyApplies(const TApplyStamp& stamp) {
  // KeepSeconds is shown in whole hours: the default 86400 gives 24.
  throw EDatabaseError(FormatS("The server keeps the outcome of at most %s applies per user for %s hours, and "
                               "user '%s' has made that many; nothing was applied: try again later",
                               {std::to_string(stamp.MaxPerUser), std::to_string(stamp.KeepSeconds / 3600), stamp.User}));
}

}  // namespace ds::server
