// The frame decoder fed in pieces: the first byte of each piece gives its length. Every
// message it returns, one frame or several joined, must be non-empty and within its limit;
// a bad header only ever raises the protocol error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/wire/Frame.h"
#include "platform/wire/WireErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small, so the size checks are reached often.
  constexpr uint32_t kLimit = 4096;
  constexpr size_t kMessageLimit = 4 * kLimit;
  // The first byte picks single frames only (before the login) or messages of several.
  const size_t messageLimit = size > 0 && (data[0] & 1) ? kMessageLimit : 0;
  ds::wire::TFrameDecoder decoder(kLimit, messageLimit);
  std::string payload;
  size_t at = 1;
  try {
    while (at < size) {
      const size_t piece = std::min<size_t>(1 + data[at] % 64, size - at - 1);
      decoder.Append(reinterpret_cast<const char*>(data) + at + 1, piece);
      at += 1 + piece;
      while (decoder.Next(payload)) {
        if (payload.empty() || payload.size() > std::max<size_t>(kLimit, messageLimit)) std::abort();
      }
      if (decoder.Buffered() > size) std::abort();
    }
  } catch (const ds::wire::EWireProtocolError&) {
  }
  // What was framed, in frames of 64 bytes, decodes back to the same message.
  if (size > 0 && size <= kMessageLimit) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string bytes(ds::wire::kFrameHeaderSize, '\0');
    bytes += in;
    ds::wire::FrameInPlace(bytes, 0, kMessageLimit, 64);
    ds::wire::TFrameDecoder again(kLimit, kMessageLimit);
    again.Append(bytes);
    if (!again.Next(payload) || payload != in || again.Buffered() != 0) std::abort();
  }
  return 0;
}
