// The frame decoder fed in pieces: the first byte of each piece gives its length. Every
// payload it returns must be non-empty and within the limit; a bad header only ever
// raises the protocol error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/wire/Frame.h"
#include "platform/wire/WireErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kLimit = 4096;  // small, so the size check is reached often
  ds::wire::TFrameDecoder decoder(kLimit);
  std::string payload;
  size_t at = 0;
  try {
    while (at < size) {
      const size_t piece = std::min<size_t>(1 + data[at] % 64, size - at - 1);
      decoder.Append(reinterpret_cast<const char*>(data) + at + 1, piece);
      at += 1 + piece;
      while (decoder.Next(payload)) {
        if (payload.empty() || payload.size() > kLimit) std::abort();
      }
      if (decoder.Buffered() > size) std::abort();
    }
  } catch (const ds::wire::EWireProtocolError&) {
  }
  // What was framed decodes back to the same payload.
  if (size > 0 && size <= kLimit) {
    std::string bytes;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    ds::wire::AppendFrame(bytes, in, kLimit);
    ds::wire::TFrameDecoder again(kLimit);
    again.Append(bytes);
    if (!again.Next(payload) || payload != in || again.Buffered() != 0) std::abort();
  }
  return 0;
}
