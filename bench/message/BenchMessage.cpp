// What a large apply request costs on each side before the server's worker starts: the
// client encoding the call (its delta as a json value) into frames, and the server's
// connection thread taking the frames in and decoding the message. The delta travels as a
// string holding its text (the form every peer reads; the baseline) and embedded as it is.
//   bench_message [changes] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/wire/Frame.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireLimits.h"

namespace {

using namespace ds::wire;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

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

// The server's connection thread: the bytes arrive in reads of up to 64 KiB, are joined
// into the message and decoded.
size_t Decode(const std::string& frames) {
  TFrameDecoder decoder(kMaxFrameSize, kDefaultMaxMessageSize);
  size_t decoded = 0;
  for (size_t at = 0; at < frames.size();) {
    const size_t n = std::min<size_t>(64 * 1024, frames.size() - at);
    decoder.Append(frames.data() + at, n);
    at += n;
    std::string_view payload;
    while (decoder.Next(payload)) {
      const TMessage message = DecodeMessage(payload);
      decoded += std::get<TExecuteMsg>(message).Args[1].Value.AsJSONText().size();
    }
    decoder.Compact();
  }
  return decoded;
}

TFigures Measure(const TExecuteMsg& call, TJSONForm form, int runs, size_t expected) {
  TFigures f;
  for (int r = 0; r < runs; ++r) {
    auto t = Clock::now();
    const std::string frames = Encode(call, form);
    f.Encode = std::min(f.Encode, Seconds(t));
    t = Clock::now();
    if (Decode(frames) != expected) std::abort();
    f.Decode = std::min(f.Decode, Seconds(t));
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int changes = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string delta = Delta(changes);
  const TExecuteMsg call = ApplyCall(delta);
  const TFigures string = Measure(call, TJSONForm::String, runs, delta.size());
  const TFigures embedded = Measure(call, TJSONForm::Embedded, runs, delta.size());
  const double perChange = 1e6 / changes;
  std::printf("%d changes, delta %.1f MB, best of %d runs, us per change\n", changes, delta.size() / 1e6, runs);
  std::printf("  client encode: string %.3f, embedded %.3f\n", string.Encode * perChange, embedded.Encode * perChange);
  std::printf("  server take-in and decode: string %.3f, embedded %.3f\n", string.Decode * perChange,
              embedded.Decode * perChange);
  std::printf("RESULT message_encode_embedded_vs_string %.3f info 0\n", embedded.Encode / string.Encode);
  std::printf("RESULT message_decode_embedded_vs_string %.3f info 0\n", embedded.Decode / string.Decode);
  return 0;
}
