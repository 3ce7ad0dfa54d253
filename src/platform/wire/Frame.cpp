/*
 * Cuts outgoing message text into length-prefixed frames and joins received frames into messages
 * again. When sending, a text is framed where it lies in one string, or described as header and
 * text slices when it lies in parts. When receiving, Append collects bytes in FBuffer, where
 * FStart marks what is consumed, and Next asks NextFrame for whole frames. A message of one frame
 * is normally a view of FBuffer; several frames, or a long frame still arriving, are gathered in
 * FMessage. NextSpace and Received fill that memory directly, and the following Next reports the
 * frame.
 */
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

// A frame at least this long whose payload has not all arrived is received straight into
// its message's own memory (row chunks, of 256 KiB, stay in the decoder's buffer).
constexpr uint32_t kDirectFrameSize = 1024 * 1024;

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

// The caller has already appended kFrameHeaderSize bytes at start, else the subtraction wraps.
// With 10 bytes of text and a frameSize of 4 there are 3 frames: out grows by 8 bytes, and the
// headers land at 0, 8 and 16 from start with lengths 4, 4 and 2.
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
    // Source and target may overlap, hence memmove. Frame 0 is already in its place behind the
    // placeholder.
    if (i > 0) std::memmove(header + kFrameHeaderSize, base + kFrameHeaderSize + i * frameSize, length);
    PutHeader(header, static_cast<uint32_t>(length) | (i + 1 < frames ? kMoreFramesFlag : 0));
  }
}

// The parts "abc" and "defgh" with a frameSize of 4 give header, "abc", "d", header, "efgh". The
// pieces point into headers and the parts' text, so both must stay unchanged until the pieces are
// written.
std::vector<std::string_view> FrameGathered(const std::vector<std::string_view>& parts, std::string& headers,
                                            uint32_t frameSize) {
  size_t n = 0;
  for (const std::string_view part : parts) n += part.size();
  if (n == 0) throw EWireProtocolError("Empty frame");
  const size_t frames = (n + frameSize - 1) / frameSize;
  headers.assign(frames * kFrameHeaderSize, '\0');  // made before any view of it is taken
  std::vector<std::string_view> pieces;
  pieces.reserve(frames + parts.size() * 2);
  size_t part = 0, offset = 0;  // where the next frame's text starts
  for (size_t i = 0; i < frames; ++i) {
    const size_t length = std::min<size_t>(frameSize, n - i * frameSize);
    char* header = headers.data() + i * kFrameHeaderSize;
    PutHeader(header, static_cast<uint32_t>(length) | (i + 1 < frames ? kMoreFramesFlag : 0));
    pieces.emplace_back(header, kFrameHeaderSize);
    for (size_t left = length; left > 0;) {
      // Steps over a used-up part and over empty ones. The frame lengths add up to n, so part
      // cannot run past the last one while text is still wanted.
      if (offset == parts[part].size()) {
        ++part;
        offset = 0;
        continue;
      }
      const size_t take = std::min(left, parts[part].size() - offset);
      pieces.push_back(parts[part].substr(offset, take));
      offset += take;
      left -= take;
    }
  }
  return pieces;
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
  if (FJoined) {
    FJoined = false;
    FMessage.reset();  // its memory stays with whoever holds it
    FFramesJoined = 0;
  }
  if (FStart != FBuffer.size()) return;
  FStart = 0;
  if (FBuffer.capacity() > 64 * 1024) std::string().swap(FBuffer);
  else FBuffer.clear();
}

std::span<char> TFrameDecoder::NextSpace() {
  // Bytes still unread in FBuffer come earlier in the stream, so they must reach the message
  // before anything is received behind them.
  if (FDirectLeft == 0 || FStart != FBuffer.size()) return {};
  return {FMessage->End(), FDirectLeft};
}

void TFrameDecoder::Received(size_t n) {
  // Commit itself checks nothing, so this keeps the message's size within what NextFrame reserved.
  if (n > FDirectLeft) throw EWireProtocolError("More bytes received than the frame lacks");
  FMessage->Commit(n);
  FDirectLeft -= n;
  if (FDirectLeft == 0) FDirectDone = true;
}

bool TFrameDecoder::Next(std::string_view& payload) {
  if (FJoined) {
    // The message returned last time is let go here, which ends its view unless someone holds
    // MessageMemory().
    FJoined = false;
    FMessage.reset();
    FFramesJoined = 0;
  }
  if (FDirectLeft > 0) {
    // Bytes of a long frame that came through Append go to its message all the same.
    const size_t take = std::min(FBuffer.size() - FStart, FDirectLeft);
    FMessage->Append(FBuffer.data() + FStart, take);
    FStart += take;
    FDirectLeft -= take;
    if (FDirectLeft > 0) return false;
    FDirectDone = true;
  }
  auto joined = [&] {
    FJoined = true;
    payload = FMessage->View();
    return true;
  };
  if (FDirectDone) {
    FDirectDone = false;
    ++FFramesDone;
    // The last frame of a message completes it; otherwise the loop below goes on with the frames
    // that follow in FBuffer.
    if (!FDirectMore) return joined();
    ++FFramesJoined;
  }
  std::string_view frame;
  bool more = false;
  while (NextFrame(frame, more)) {
    ++FFramesDone;
    if (!more && !FMessage) {
      payload = frame;
      return true;
    }
    if (!FMessage) FMessage = std::make_shared<TMessageBuffer>();
    FMessage->Append(frame.data(), frame.size());
    if (!more) return joined();
    ++FFramesJoined;
  }
  return false;
}

bool TFrameDecoder::NextFrame(std::string_view& payload, bool& more) {
  if (FDirectLeft > 0 || FDirectDone) return false;
  const size_t available = FBuffer.size() - FStart;
  if (available < kFrameHeaderSize) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(FBuffer.data() + FStart);
  // The bytes are read as unsigned so that one of 0x80 or more is not sign-extended. The bytes 80
  // 10 00 00 mean that more follows and a length of 1048576.
  const uint32_t header = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  more = (header & kMoreFramesFlag) != 0;
  const uint32_t n = header & kFrameLengthMask;
  if (n == 0) throw EWireProtocolError("Empty frame");
  if (n > FMaxSize)
    throw EWireProtocolError("Frame of " + std::to_string(n) + " bytes exceeds the limit of " +
                             std::to_string(FMaxSize));
  if (more && FMaxMessage == 0)
    throw EWireProtocolError("A message of several frames before the login");
  // The limit for a message counts the frames joined so far plus this one. A message of a single
  // frame is bound by FMaxSize alone.
  const size_t joined = FMessage ? FMessage->Size() : 0;
  if ((more || FFramesJoined > 0) && joined + n > FMaxMessage)
    throw EWireProtocolError("The message exceeds the limit of " + std::to_string(FMaxMessage) +
                             " bytes for one message");
  if (available - kFrameHeaderSize < n) {
    if (n >= kDirectFrameSize) {
      // The rest of a long frame goes straight into its message's own memory.
      if (!FMessage) FMessage = std::make_shared<TMessageBuffer>();
      // Room for the whole frame is made at once, so the span NextSpace returns fits in the
      // message's memory until the frame is complete.
      FMessage->Reserve(joined + n);
      FMessage->Append(FBuffer.data() + FStart + kFrameHeaderSize, available - kFrameHeaderSize);
      FDirectLeft = n - (available - kFrameHeaderSize);
      FDirectMore = more;
      FStart = FBuffer.size();
      return false;
    }
    // Room for exactly this frame, rather than the doubling growth of appending.
    if (FBuffer.capacity() < FStart + kFrameHeaderSize + n) FBuffer.reserve(FStart + kFrameHeaderSize + n);
    // FStart stays at the header, so the next call reads and checks it again once more bytes are
    // in.
    return false;
  }
  payload = std::string_view(FBuffer).substr(FStart + kFrameHeaderSize, n);
  FStart += kFrameHeaderSize + n;
  return true;
}

}  // namespace ds::wire
