#pragma once
// The server's side of apply ids: the stamp an apply carries, answering from a kept
// outcome, and "CLASS.AS_ApplyOutcome", which a client whose link broke asks.
#include <optional>
#include <string>
#include <vector>

#include "server/core/MethodContext.h"
#include "server/store/CatalogueStore.h"

namespace ds::server {

/// How long AS_ApplyOutcome waits for an apply of the id that is still under way before it
/// answers "running" (the client asks again).
inline constexpr std::chrono::seconds kOutcomeWait{5};

/// The stamp of an apply with this id by the context's user, now; raises EDatabaseError
/// for an id that is not 32 lowercase hexadecimal digits.
TApplyStamp MakeApplyStamp(const std::string& id, const TMethodContext& context);
/// Answers the call as the kept outcome says: a done apply's answer as the result, a failed
/// one's error raised again, a given-up id refused. Raises when it belongs to another user.
void AnswerFromKept(const TApplyOutcome& kept, TMethodContext& context);
/// The text kept for an apply that raised.
std::string FailedOutcomeText(const Exception& error);
/// The body of "CLASS.AS_ApplyOutcome".
void ProviderApplyOutcome(ICatalogueStore& store, TMethodContext& context);
/// The settled apply ids a client names (a JSON array of at most kMaxSettledApplyIds apply
/// ids; null: none); EDatabaseError for anything else.
std::vector<std::string> ReadSettledIds(const wire::TWireValue& value);
/// The body of "CLASS.AS_ForgetApplies": forgets the outcomes of the caller's settled ids.
void ProviderForgetApplies(ICatalogueStore& store, TMethodContext& context);

}  // namespace ds::server
