#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ds::wire {

/// Largest payload of one frame, in bytes (the 4-byte header not counted).
inline constexpr uint32_t kMaxFrameSize = 16u * 1024u * 1024u;
/// Largest frame a server accepts before the login has succeeded.
inline constexpr uint32_t kMaxLoginFrameSize = 4096;
/// After the login one message may span several frames, up to a limit the server sets
/// (--max-message) and tells the client at the login. Its default, and the range it may take.
inline constexpr size_t kDefaultMaxMessageSize = 256u * 1024u * 1024u;
inline constexpr size_t kMinMaxMessageSize = kMaxFrameSize;
inline constexpr size_t kMaxMaxMessageSize = 1024u * 1024u * 1024u;
/// Most row cells in one message (all readers together): bounds the memory a frame can cost.
inline constexpr size_t kMaxCellsPerMessage = 512 * 1024;
/// Deepest nesting of arrays and objects in a frame's envelope.
inline constexpr int kMaxEnvelopeDepth = 16;
/// Deepest nesting inside a JSON value carried as a parameter or callback argument.
inline constexpr int kMaxJSONDepth = 64;
/// Longest name (user, command text, parameter, column, class name), in bytes.
inline constexpr size_t kMaxNameLength = 256;
/// Longest error message, in bytes; longer messages are cut when encoded.
inline constexpr size_t kMaxErrorMessageLength = 16 * 1024;
/// Longest SCRAM message, in bytes.
inline constexpr size_t kMaxAuthMessageLength = 1024;
/// Most parameters (return value included) of one server method.
inline constexpr size_t kMaxParameters = 64;
/// Most columns of one reader.
inline constexpr size_t kMaxColumns = 512;
/// Most rows in one chunk of a reader.
inline constexpr size_t kChunkMaxRows = 1000;
/// A chunk is closed after the row that makes its encoded rows reach this many bytes.
inline constexpr size_t kChunkMaxBytes = 256 * 1024;
/// Most prepared, unclosed commands per session.
inline constexpr size_t kMaxOpenCommands = 64;
/// Most open server-side readers per session.
inline constexpr size_t kMaxOpenReaders = 16;
/// Bytes of single-frame replies a session may have queued for sending before it is dropped
/// (replies of several frames are bounded by the message limit, apart).
inline constexpr size_t kMaxOutputQueueBytes = 2 * static_cast<size_t>(kMaxFrameSize) + 4096;
/// While a long call runs the server sends a keep-going frame this often.
inline constexpr std::chrono::milliseconds kKeepGoingInterval{2000};
/// Shortest wait for a reply a client accepts: a few keep-going intervals, so a busy
/// machine does not cut calls that still run.
inline constexpr std::chrono::milliseconds kMinReplyTimeout{5000};
/// How long a client waits for anything from the server by default.
inline constexpr std::chrono::milliseconds kDefaultReplyTimeout{30000};
/// TCP keepalive of both sides: first probe after this idle time, then every interval,
/// the peer counted dead after the count of unanswered probes.
inline constexpr int kKeepAliveIdleSeconds = 60;
inline constexpr int kKeepAliveIntervalSeconds = 10;
inline constexpr int kKeepAliveProbes = 3;
/// Lowest and highest SCRAM iteration counts a client accepts.
inline constexpr int kMinScramIterations = 4096;
inline constexpr int kMaxScramIterations = 1000000;

}  // namespace ds::wire
