#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wire/MessageBuffer.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {

/// Size of the frame header: 4 bytes, big-endian. The low 31 bits are the payload length;
/// the top bit says that the message goes on in the next frame.
inline constexpr size_t kFrameHeaderSize = 4;
inline constexpr uint32_t kMoreFramesFlag = 0x80000000u;
inline constexpr uint32_t kFrameLengthMask = 0x7fffffffu;

/// Appends one frame (header and payload) to out. Raises EWireProtocolError when the
/// payload is empty or larger than maxSize.
void AppendFrame(std::string& out, std::string_view payload, uint32_t maxSize = kMaxFrameSize);

/// Turns the message text that follows a kFrameHeaderSize placeholder at out[start] into
/// frames, in place: one frame when the text fits frameSize, else as many full frames as it
/// needs, all but the last marked kMoreFramesFlag. Raises EWireProtocolError (and removes
/// everything from start on) when the text is empty or longer than maxMessage.
void FrameInPlace(std::string& out, size_t start, size_t maxMessage, uint32_t frameSize = kMaxFrameSize);

/// The frames FrameInPlace makes of a message text that lies in parts (joined in order),
/// laid out without moving a byte: the pieces to write one after another, each frame's
/// header in headers (whose room it makes), the rest slices of parts. The text must not be
/// empty; its limit is the caller's to check.
std::vector<std::string_view> FrameGathered(const std::vector<std::string_view>& parts, std::string& headers,
                                            uint32_t frameSize = kMaxFrameSize);

/// Splits a byte stream into messages; free of I/O, fed in pieces of any size. A message is
/// one frame, or after the login several (each at most the frame limit), joined here. A long
/// message is joined in memory of its own (TMessageBuffer), and the payload of a long frame
/// can be received straight into it (NextSpace, Received): its bytes are never copied.
class TFrameDecoder {
 public:
  /// maxMessage: the largest message of several frames; 0 (the default) refuses every frame
  /// that says more follows.
  explicit TFrameDecoder(uint32_t maxSize = kMaxFrameSize, size_t maxMessage = 0)
      : FMaxSize(maxSize), FMaxMessage(maxMessage) {}
  /// Adds received bytes.
  void Append(const char* data, size_t size);
  void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
  /// Moves the next complete message into payload and returns true; false when more bytes
  /// are needed. Raises EWireProtocolError on a length of 0 or above the maximum, a message
  /// above its limit, or a continued frame where only single frames are accepted, as soon
  /// as the header is in (the payload is never waited for).
  bool Next(std::string& payload);
  /// As Next, without a copy: payload stays valid until the next Append, Next or Compact,
  /// and as long as MessageMemory() is held.
  bool Next(std::string_view& payload);
  /// The memory of the message Next just gave, when it is one of its own (a long message);
  /// null for a message that lies in the decoder's buffer.
  std::shared_ptr<const TMessageBuffer> MessageMemory() const { return FJoined ? FMessage : nullptr; }
  /// Where the bytes still missing from a long frame may be received straight into its
  /// message (exactly as many as it lacks); empty when received bytes go through Append.
  std::span<char> NextSpace();
  /// Takes n bytes received into NextSpace().
  void Received(size_t n);
  /// Gives the buffers' memory back when every byte received has been returned.
  void Compact();
  /// Changes the largest frame and message accepted from the next frame on.
  void SetMaxSize(uint32_t maxSize) { FMaxSize = maxSize; }
  void SetMaxMessage(size_t maxMessage) { FMaxMessage = maxMessage; }
  /// Bytes received but not yet returned as a message (the frames of a message being
  /// joined included).
  size_t Buffered() const {
    return FBuffer.size() - FStart + (FJoined || !FMessage ? 0 : FMessage->Size()) +
           (FDirectLeft > 0 ? kFrameHeaderSize : 0);
  }
  /// True between the first frame of a message of several and its last one.
  bool Joining() const { return !FJoined && FFramesJoined > 0; }
  /// Frames taken whole so far, the frames of messages being joined included.
  uint64_t FramesDone() const { return FFramesDone; }

 private:
  bool NextFrame(std::string_view& payload, bool& more);

  uint32_t FMaxSize;
  size_t FMaxMessage;
  std::string FBuffer;
  size_t FStart = 0;
  // A long message or one of several frames, joined so far; FJoined once it was returned whole.
  std::shared_ptr<TMessageBuffer> FMessage;
  bool FJoined = false;
  uint64_t FFramesJoined = 0;  // frames of the message in FMessage, all whole
  uint64_t FFramesDone = 0;
  // A long frame being received into FMessage: the bytes it lacks, whether more follow, and
  // whether it has just become whole.
  size_t FDirectLeft = 0;
  bool FDirectMore = false;
  bool FDirectDone = false;
};

}  // namespace ds::wire
