#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wire/Frame.h"
#include "platform/wire/WireErrors.h"

using namespace ds::wire;

namespace {

std::string Frames(const std::vector<std::string>& payloads) {
  std::string out;
  for (const auto& p : payloads) AppendFrame(out, p);
  return out;
}

// Feeds bytes cut at the given points and collects every frame that comes out.
std::vector<std::string> Decode(const std::string& bytes, const std::vector<size_t>& cuts, uint32_t max = kMaxFrameSize) {
  TFrameDecoder decoder(max);
  std::vector<std::string> out;
  std::string payload;
  size_t pos = 0;
  std::vector<size_t> points = cuts;
  points.push_back(bytes.size());
  for (size_t cut : points) {
    decoder.Append(bytes.substr(pos, cut - pos));
    pos = cut;
    while (decoder.Next(payload)) out.push_back(payload);
  }
  return out;
}

}  // namespace

TEST(FrameTest, HeaderIsBigEndianLength) {
  std::string out;
  AppendFrame(out, std::string(0x010203, 'x'));
  ASSERT_EQ(out.size(), 4u + 0x010203);
  EXPECT_EQ(out.substr(0, 4), std::string("\x00\x01\x02\x03", 4));
}

TEST(FrameTest, FramesSplitAnywhereComeOutWhole) {
  const std::vector<std::string> payloads = {"{\"op\":\"ok\"}", std::string(300, 'a'), "x", "{}"};
  const std::string bytes = Frames(payloads);
  struct TCase {
    const char* Name;
    std::vector<size_t> Cuts;
  };
  std::vector<TCase> cases = {
      {"all at once", {}},
      {"inside the first header", {1, 3}},
      {"header then payload", {4}},
      {"inside a payload", {10, 200}},
      {"on frame boundaries", {15, 319, 324}},
  };
  TCase everyByte{"byte by byte", {}};
  for (size_t i = 1; i < bytes.size(); ++i) everyByte.Cuts.push_back(i);
  cases.push_back(everyByte);
  for (const auto& c : cases) EXPECT_EQ(Decode(bytes, c.Cuts), payloads) << c.Name;
}

TEST(FrameTest, BadLengthsAreRefusedAsSoonAsTheHeaderIsIn) {
  struct TCase {
    const char* Name;
    std::string Header;
  };
  const std::vector<TCase> cases = {
      {"zero", std::string("\0\0\0\0", 4)},
      {"one above the limit", std::string("\0\0\x01\x01", 4)},  // 257 with a limit of 256
      {"huge", "\xff\xff\xff\xff"},
      {"text", "GET "},
  };
  for (const auto& c : cases) {
    TFrameDecoder decoder(256);
    decoder.Append(c.Header);
    std::string payload;
    EXPECT_THROW(decoder.Next(payload), EWireProtocolError) << c.Name;
  }
  // Exactly at the limit is fine.
  EXPECT_EQ(Decode(Frames({std::string(256, 'z')}), {}, 256).size(), 1u);
}

TEST(FrameTest, EncoderRefusesEmptyAndOversizedPayloads) {
  std::string out;
  EXPECT_THROW(AppendFrame(out, ""), EWireProtocolError);
  EXPECT_THROW(AppendFrame(out, std::string(257, 'a'), 256), EWireProtocolError);
  EXPECT_TRUE(out.empty());
}

TEST(FrameTest, IncompleteFrameWaitsAndKeepsItsBytes) {
  TFrameDecoder decoder;
  const std::string bytes = Frames({"hello"});
  decoder.Append(bytes.substr(0, 7));
  std::string payload;
  EXPECT_FALSE(decoder.Next(payload));
  EXPECT_EQ(decoder.Buffered(), 7u);
  decoder.Append(bytes.substr(7));
  ASSERT_TRUE(decoder.Next(payload));
  EXPECT_EQ(payload, "hello");
  EXPECT_EQ(decoder.Buffered(), 0u);
}
