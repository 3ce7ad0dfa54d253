#pragma once
#include <string_view>

namespace ds::wire {

/// The payload a draining server sends, unasked, to a session that has no call running: it
/// goes on answering what comes in a little longer (a request that crossed this frame is
/// answered), then closes. The client connects again before its next request.
inline constexpr std::string_view kGoingAwayPayload = R"({"op":"going-away"})";

}  // namespace ds::wire
