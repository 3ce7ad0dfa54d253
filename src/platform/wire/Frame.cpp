#include "platform/wire/Frame.h"

#include <cstring>

#include "platform/wire/WireErrors.h"

namespace ds::wire {

void AppendFrame(std::string& out, std::string_view payload, uint32_t maxSize) {
  if (payload.empty()) throw EWireProtocolError("Empty frame");
  if (payload.size() > maxSize)
    throw EWireProtocolError("Frame of " + std::to_string(payload.size()) +
                             " bytes exceeds the limit of " + std::to_string(maxSize));
  const auto n = static_cast<uint32_t>(payload.size());
  const char header[kFrameHeaderSize] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                         static_cast<char>(n >> 8), static_cast<char>(n)};
  out.append(header, kFrameHeaderSize);
  out.append(payload);
}

void TFrameDecoder::Append(const char* data, size_t size) {
  // Drop consumed bytes before growing, so the buffer holds at most one frame and a bit.
  if (FStart == FBuffer.size()) {
    FBuffer.clear();
    FStart = 0;
  } else if (FStart > 64 * 1024) {
    FBuffer.erase(0, FStart);
    FStart = 0;
  }
  FBuffer.append(data, size);
}

bool TFrameDecoder::Next(std::string& payload) {
  std::string_view view;
  if (!Next(view)) return false;
  payload.assign(view);
  if (FStart == FBuffer.size()) {
    FBuffer.clear();
    FStart = 0;
  }
  return true;
}

void TFrameDecoder::Compact() {
  if (FStart != FBuffer.size()) return;
  FStart = 0;
  if (FBuffer.capacity() > 64 * 1024) std::string().swap(FBuffer);
  else FBuffer.clear();
}

bool TFrameDecoder::Next(std::string_view& payload) {
  const size_t available = FBuffer.size() - FStart;
  if (available < kFrameHeaderSize) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(FBuffer.data() + FStart);
  const uint32_t n = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  if (n == 0) throw EWireProtocolError("Empty frame");
  if (n > FMaxSize)
    throw EWireProtocolError("Frame of " + std::to_string(n) + " bytes exceeds the limit of " +
                             std::to_string(FMaxSize));
  if (available - kFrameHeaderSize < n) {
    // Room for exactly this frame, rather than the doubling growth of appending.
    if (FBuffer.capacity() < FStart + kFrameHeaderSize + n) FBuffer.reserve(FStart + kFrameHeaderSize + n);
    return false;
  }
  payload = std::string_view(FBuffer).substr(FStart + kFrameHeaderSize, n);
  FStart += kFrameHeaderSize + n;
  return true;
}

}  // namespace ds::wire
