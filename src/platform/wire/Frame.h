#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wire/WireLimits.h"

namespace ds::wire {

/// Size of the frame header: the payload length, 4 bytes, big-endian.
inline constexpr size_t kFrameHeaderSize = 4;

/// Appends one frame (header and payload) to out. Raises EWireProtocolError when the
/// payload is empty or larger than maxSize.
void AppendFrame(std::string& out, std::string_view payload, uint32_t maxSize = kMaxFrameSize);

/// Splits a byte stream into frame payloads; free of I/O, fed in pieces of any size.
class TFrameDecoder {
 public:
  explicit TFrameDecoder(uint32_t maxSize = kMaxFrameSize) : FMaxSize(maxSize) {}
  /// Adds received bytes.
  void Append(const char* data, size_t size);
  void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
  /// Moves the next complete payload into payload and returns true; false when more bytes
  /// are needed. Raises EWireProtocolError on a length of 0 or above the maximum, as soon as
  /// the header is in (the payload is never waited for).
  bool Next(std::string& payload);
  /// As Next, without a copy: payload stays valid until the next Append, Next or Compact.
  bool Next(std::string_view& payload);
  /// Gives the buffer's memory back when every byte received has been returned.
  void Compact();
  /// Changes the largest payload accepted from the next frame on.
  void SetMaxSize(uint32_t maxSize) { FMaxSize = maxSize; }
  /// Bytes received but not yet returned as a frame.
  size_t Buffered() const { return FBuffer.size() - FStart; }

 private:
  uint32_t FMaxSize;
  std::string FBuffer;
  size_t FStart = 0;
};

}  // namespace ds::wire
