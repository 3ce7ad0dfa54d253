#include "platform/wire/Frame.h"

#include <algorithm>
#include <cstring>

#include "platform/wire/WireErrors.h"

namespace ds::wire {
namespace {

void PutHeader(char* at, uint32_t value) {
  at[0] = static_cast<char>(value >> 24);
  at[1] = static_cast<char>(value >> 16);
  at[2] = static_cast<char>(value >> 8);
  at[3] = static_cast<char>(value);
}

}  // namespace

void AppendFrame(std::string& out, std::string_view payload, uint32_t maxSize) {
  if (payload.empty()) throw EWireProtocolError("Empty frame");
  if (payload.size() > maxSize)
    throw EWireProtocolError("Frame of " + std::to_string(payload.size()) +
                             " bytes exceeds the limit of " + std::to_string(maxSize));
  char header[kFrameHeaderSize];
  PutHeader(header, static_cast<uint32_t>(payload.size()));
  out.append(header, kFrameHeaderSize);
  out.append(payload);
}

void FrameInPlace(std::string& out, size_t start, size_t maxMessage, uint32_t frameSize) {
  const size_t n = out.size() - start - kFrameHeaderSize;
  if (n == 0 || n > maxMessage) {
    out.resize(start);
    if (n == 0) throw EWireProtocolError("Empty frame");
    throw EWireProtocolError("Message of " + std::to_string(n) + " bytes exceeds the limit of " +
                             std::to_string(maxMessage) + " bytes for one message");
  }
  if (n <= frameSize) return PutHeader(out.data() + start, static_cast<uint32_t>(n));
  // Each later part moves on by the headers in front of it, so the last one moves first.
  const size_t frames = (n + frameSize - 1) / frameSize;
  out.resize(out.size() + (frames - 1) * kFrameHeaderSize);
  char* base = out.data() + start;
  for (size_t i = frames; i-- > 0;) {
    const size_t length = std::min<size_t>(frameSize, n - i * frameSize);
    char* header = base + i * (frameSize + kFrameHeaderSize);
    if (i > 0) std::memmove(header + kFrameHeaderSize, base + kFrameHeaderSize + i * frameSize, length);
    PutHeader(header, static_cast<uint32_t>(length) | (i + 1 < frames ? kMoreFramesFlag : 0));
  }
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
  if (FJoined) {
    payload.swap(FMessage);
    FMessage.clear();
    FJoined = false;
  } else {
    payload.assign(view);
  }
  if (FStart == FBuffer.size()) {
    FBuffer.clear();
    FStart = 0;
  }
  return true;
}

void TFrameDecoder::Compact() {
  if (FJoined || FMessage.empty()) {
    FJoined = false;
    if (FMessage.capacity() > 64 * 1024) std::string().swap(FMessage);
    else FMessage.clear();
  }
  if (FStart != FBuffer.size()) return;
  FStart = 0;
  if (FBuffer.capacity() > 64 * 1024) std::string().swap(FBuffer);
  else FBuffer.clear();
}

bool TFrameDecoder::Next(std::string_view& payload) {
  if (FJoined) {
    FMessage.clear();
    FJoined = false;
  }
  std::string_view frame;
  bool more = false;
  while (NextFrame(frame, more)) {
    ++FFramesDone;
    if (!more && FMessage.empty()) {
      payload = frame;
      return true;
    }
    FMessage.append(frame);
    if (!more) {
      FJoined = true;
      payload = FMessage;
      return true;
    }
  }
  return false;
}

bool TFrameDecoder::NextFrame(std::string_view& payload, bool& more) {
  const size_t available = FBuffer.size() - FStart;
  if (available < kFrameHeaderSize) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(FBuffer.data() + FStart);
  const uint32_t header = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  more = (header & kMoreFramesFlag) != 0;
  const uint32_t n = header & kFrameLengthMask;
  if (n == 0) throw EWireProtocolError("Empty frame");
  if (n > FMaxSize)
    throw EWireProtocolError("Frame of " + std::to_string(n) + " bytes exceeds the limit of " +
                             std::to_string(FMaxSize));
  if (more && FMaxMessage == 0)
    throw EWireProtocolError("A message of several frames before the login");
  if ((more || !FMessage.empty()) && FMessage.size() + n > FMaxMessage)
    throw EWireProtocolError("The message exceeds the limit of " + std::to_string(FMaxMessage) +
                             " bytes for one message");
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
