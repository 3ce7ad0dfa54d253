#pragma once
// What the store keeps of each apply a client sent with its id, so that a client whose link
// broke before the reply learns the outcome later, and the same id is never applied twice.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/Exceptions.h"
#include "server/store/RowChange.h"

namespace ds::server {

/// Outcomes are kept this long at least, for any client to come back.
inline constexpr int64_t kApplyOutcomeKeepSeconds = 24 * 60 * 60;
/// Outcomes one user may have kept within that time, not counting those its clients have
/// said they have the answer of (they are forgotten); an apply beyond is refused.
inline constexpr int64_t kApplyOutcomesPerUser = 1000;
/// Ids a client may name in one call as settled (it has their answer).
inline constexpr size_t kMaxSettledApplyIds = 64;

/// Where an apply id stands.
enum class TApplyState {
  Done,        ///< the apply ran: Text is its answer (committed, or rolled back as it says)
  Failed,      ///< the apply raised and wrote nothing: Text is {"Class":..,"Message":..}
  NotApplied,  ///< nothing was applied under this id, and nothing ever will be
  Running,     ///< an apply of this id is still under way
};

/// The name of a state on the wire and in the store ("done", "failed", "not-applied", "running").
std::string_view ApplyStateName(TApplyState state);
/// The state of a stored name; EDatabaseError for any other text.
TApplyState ApplyStateFromName(std::string_view name);

/// The outcome of an apply id.
struct TApplyOutcome {
  TApplyState State = TApplyState::NotApplied;
  std::string Text;  ///< see TApplyState
  std::string User;  ///< who sent it
};

/// The record an apply leaves in its own transaction.
struct TApplyStamp {
  std::string Id;    ///< the client's id: 32 lowercase hexadecimal digits
  std::string User;  ///< who sent it
  int64_t Time = 0;  ///< when, in seconds since 1970
  int64_t KeepSeconds = kApplyOutcomeKeepSeconds;
  int64_t MaxPerUser = kApplyOutcomesPerUser;
  /// Ids of earlier applies whose answer the client has: their outcomes are forgotten with
  /// this apply's, when they are the same user's and done or failed. A not-applied mark
  /// stays its full time: it is what refuses that id's request should it still arrive.
  std::vector<std::string> Settled;
  /// The answer kept as the outcome, asked for just before the commit (after beforeCommit).
  std::function<std::string(const TApplyResult&)> AnswerText;
};

/// An apply whose id has an outcome already (or got one while it waited): nothing was
/// applied this time; the caller answers with the outcome kept.
DS_DECLARE_EXCEPTION(EApplyRepeated, EDatabaseError);

/// Raises EDatabaseError unless id is 32 lowercase hexadecimal digits.
void CheckApplyId(std::string_view id);
/// The refusal of an apply beyond a user's kept outcomes.
[[noreturn]] void RaiseTooManyApplies(const TApplyStamp& stamp);

}  // namespace ds::server
