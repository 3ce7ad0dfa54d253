// What a large apply request costs on each side before the server's worker starts: the
// client encoding the call (its delta as a json value) into frames, and the server's
// connection thread taking the frames in and decoding the message. The delta travels as a
// string holding its text (the form every peer reads; the baseline) and embedded as it is.
//   bench_message [changes] [runs]
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "platform/wire/Frame.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireLimits.h"

namespace {

using namespace ds::wire;
// CPU time of this thread (page faults included): other load on the machine does not count.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A delta like the dataset benchmark's: every change a modify of one number, with the
// row's six original values.
std::string Delta(int changes) {
  std::string text = "{\"Changes\":[";
  for (int i = 0; i < changes; ++i) {
    if (i > 0) text += ',';
    const std::string id = std::to_string(i + 1);
    text += "{\"UpdateKind\":\"ukModify\",\"Old\":{\"ID\":" + id + ",\"NAME\":\"Name \\\"" + id +
            "\\\" of the row\",\"AMOUNT\":" + id + ".25,\"QTY\":" + std::to_string(i % 97) +
            ",\"AT\":45000.5,\"FLAG\":true},\"New\":{\"AMOUNT\":" + id + ".5}}";
  }
  return text + "]}";
}

TExecuteMsg ApplyCall(const std::string& delta) {
  TExecuteMsg call;
  call.Command = 7;
  call.Args.push_back({0, TWireValue::WideString("DSPBench")});
  call.Args.push_back({1, TWireValue::WrittenJSONText(delta, true)});
  call.Args.push_back({2, TWireValue::Int32(-1)});
  return call;
}

struct TFigures {
  double Encode = 1e300, Decode = 1e300;
};

// The client: the call encoded and cut into frames, as its transport sends it.
std::string Encode(const TExecuteMsg& call, TJSONForm form) {
  std::string frames(kFrameHeaderSize, '\0');
  EncodeMessage(call, frames, form);
  FrameInPlace(frames, 0, kDefaultMaxMessageSize);
  return frames;
}

// The server's connection thread: the bytes arrive in reads of up to 64 KiB (direct: the
// rest of a long frame in reads of up to 1 MiB straight into its message, which the decoded
// value keeps instead of a copy), and the message is decoded.
size_t Decode(const std::string& frames, bool direct) {
  TFrameDecoder decoder(kMaxFrameSize, kDefaultMaxMessageSize);
  size_t decoded = 0;
  for (size_t at = 0; at < frames.size();) {
    const std::span<char> space = direct ? decoder.NextSpace() : std::span<char>();
    const size_t n = std::min<size_t>(space.empty() ? 64 * 1024 : std::min<size_t>(space.size(), 1 << 20),
                                      frames.size() - at);
    if (space.empty()) {
      decoder.Append(frames.data() + at, n);
    } else {
      std::memcpy(space.data(), frames.data() + at, n);
      decoder.Received(n);
    }
    at += n;
    std::string_view payload;
    while (decoder.Next(payload)) {
      const TMessage message = DecodeMessage(payload, direct ? decoder.MessageMemory() : nullptr);
      decoded += std::get<TExecuteMsg>(message).Args[1].Value.AsJSONText().size();
    }
    decoder.Compact();
  }
  return decoded;
}

TFigures Measure(const TExecuteMsg& call, TJSONForm form, bool direct, int runs, size_t expected) {
  TFigures f;
  for (int r = 0; r < runs; ++r) {
    double t = CpuNow();
    const std::string frames = Encode(call, form);
    f.Encode = std::min(f.Encode, CpuNow() - t);
    t = CpuNow();
    if (Decode(frames, direct) != expected) std::abort();
    f.Decode = std::min(f.Decode, CpuNow() - t);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int changes = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string delta = Delta(changes);
  const TExecuteMsg call = ApplyCall(delta);
  const TFigures string = Measure(call, TJSONForm::String, false, runs, delta.size());
  const TFigures copied = Measure(call, TJSONForm::Embedded, false, runs, delta.size());
  const TFigures embedded = Measure(call, TJSONForm::Embedded, true, runs, delta.size());
  const double perChange = 1e6 / changes;
  std::printf("%d changes, delta %.1f MB, best of %d runs, CPU us per change\n", changes, delta.size() / 1e6, runs);
  std::printf("  client encode: string %.3f, embedded %.3f\n", string.Encode * perChange, embedded.Encode * perChange);
  std::printf("  server take-in and decode: string %.3f, embedded but copied %.3f, embedded %.3f\n",
              string.Decode * perChange, copied.Decode * perChange, embedded.Decode * perChange);
  std::printf("RESULT message_encode_embedded_vs_string %.3f info 0\n", embedded.Encode / string.Encode);
  std::printf("RESULT message_decode_embedded_vs_string %.3f info 0\n", embedded.Decode / string.Decode);
  return 0;
}
