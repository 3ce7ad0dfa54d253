/*
 * Checks how messages are cut into frames and put together again. A frame is a 4-byte big-endian
 * length followed by its payload, and the top bit of the length says that more frames of the same
 * message follow. On the sending side, one message can be appended as a frame, framed inside its
 * buffer, or framed from separate parts. On the receiving side, TFrameDecoder takes bytes through
 * Append, or directly into the room NextSpace offers followed by Received, and Next hands out
 * whole messages. Limits on frame and message are enforced on both sides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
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
std::vector<std::string> Decode(const std::string& bytes, const std::vector<size_t>& cuts, uint32_t max = kMaxFrameSize,
                                size_t maxMessage = 0) {
  // With a maxMessage of 0, the default here, the decoder accepts single frames only and refuses a
  // continued one.
  TFrameDecoder decoder(max, maxMessage);
  std::vector<std::string> out;
  std::string payload;
  size_t pos = 0;
  std::vector<size_t> points = cuts;
  // The end of the bytes is the last cut, so an empty list of cuts feeds everything at once.
  points.push_back(bytes.size());
  for (size_t cut : points) {
    decoder.Append(bytes.substr(pos, cut - pos));
    pos = cut;
    while (decoder.Next(payload)) out.push_back(payload);
  }
  return out;
}

// The end itself is not listed, as Decode adds it.
std::vector<size_t> EveryByte(const std::string& bytes) {
  std::vector<size_t> cuts;
  for (size_t i = 1; i < bytes.size(); ++i) cuts.push_back(i);
  return cuts;
}

uint32_t HeaderAt(const std::string& bytes, size_t at) {
  // Read as unsigned, because a header byte of 0x80 or more, as in a continued frame, would be
  // negative where char is signed.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

TEST(FrameTest, HeaderIsBigEndianLength) {
  std::string out;
  // The three low length bytes all differ, so a wrong byte order cannot pass unnoticed.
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
  // The payloads of 11, 300, 1 and 2 bytes make frames of 15, 304, 5 and 6 with their headers, so
  // the boundaries fall at 15, 319 and 324.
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
  // Only the header is ever fed, so the refusal cannot depend on a payload arriving. "GET " read
  // as a length is 0x47455420, over a billion bytes.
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
  // Neither refusal may leave a header behind.
  EXPECT_TRUE(out.empty());
}

TEST(FrameTest, IncompleteFrameWaitsAndKeepsItsBytes) {
  TFrameDecoder decoder;
  const std::string bytes = Frames({"hello"});
  decoder.Append(bytes.substr(0, 7));
  std::string payload;
  EXPECT_FALSE(decoder.Next(payload));
  // The header counts as buffered too: 4 bytes of it and 3 of "hello".
  EXPECT_EQ(decoder.Buffered(), 7u);
  decoder.Append(bytes.substr(7));
  ASSERT_TRUE(decoder.Next(payload));
  EXPECT_EQ(payload, "hello");
  EXPECT_EQ(decoder.Buffered(), 0u);
}

// Frames of 8 bytes keep the cases small; the real frame limit works the same way.
TEST(FrameTest, AMessageLongerThanAFrameTravelsInSeveralAndComesOutWhole) {
  constexpr uint32_t kFrame = 8;
  struct TCase {
    const char* Name;
    size_t Length;
    size_t Frames;
  };
  const std::vector<TCase> cases = {
      {"one byte", 1, 1}, {"exactly a frame", 8, 1}, {"a byte more", 9, 2}, {"two full frames", 16, 2},
      {"three and a bit", 25, 4},
  };
  for (const auto& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.Length; ++i) text += static_cast<char>('a' + i % 26);
    std::string out = "before";
    const size_t start = out.size();
    // The caller reserves room for the first header only; FrameInPlace makes room for the further
    // ones by moving the text apart.
    out.append(kFrameHeaderSize, '\0');
    out += text;
    FrameInPlace(out, start, 64, kFrame);
    // For 9 bytes in frames of 8 this is 9 of text and two headers, 17 bytes after "before".
    ASSERT_EQ(out.size(), start + c.Length + kFrameHeaderSize * c.Frames) << c.Name;
    EXPECT_EQ(out.substr(0, start), "before") << c.Name;
    size_t at = start;
    for (size_t i = 0; i < c.Frames; ++i) {
      const uint32_t header = HeaderAt(out, at);
      const bool last = i + 1 == c.Frames;
      EXPECT_EQ((header & kMoreFramesFlag) != 0, !last) << c.Name << " frame " << i;
      // The last frame holds the remainder: 25 bytes in 4 frames leave 25 - 3 * 8 = 1.
      EXPECT_EQ(header & kFrameLengthMask, last ? c.Length - i * kFrame : kFrame) << c.Name << " frame " << i;
      at += kFrameHeaderSize + (header & kFrameLengthMask);
    }
    // Between single frames, fed byte by byte: each message whole and in its place.
    const std::string bytes = Frames({"x"}) + out.substr(start) + Frames({"y"});
    EXPECT_EQ(Decode(bytes, EveryByte(bytes), kFrame, 64), (std::vector<std::string>{"x", text, "y"})) << c.Name;
  }
}

// A text in parts, framed where it lies, gives the very bytes of the text framed in place,
// wherever the parts and the frames split it.
TEST(FrameTest, AMessageInPartsIsFramedAsTheWholeTextWouldBe) {
  const std::string text = "abcdefghijklmnopqrstuvwxy";  // 25 bytes: frames of 8, 8, 8, 1
  // Repeated cuts and cuts at 0 or 25 give empty parts, which must not produce empty frames. The
  // others fall on a frame boundary, beside it, or several within one frame.
  const std::vector<std::vector<size_t>> cuts = {
      {}, {1}, {8}, {7, 9}, {0, 8, 8, 16}, {3, 4, 5, 24}, {25},
  };
  // These sizes give four frames, one exactly full, and one with room to spare.
  for (const uint32_t frame : {8u, 25u, 64u}) {
    std::string whole(kFrameHeaderSize, '\0');
    whole += text;
    FrameInPlace(whole, 0, 64, frame);
    for (const auto& at : cuts) {
      std::vector<std::string_view> parts;
      size_t from = 0;
      for (const size_t cut : at) {
        parts.push_back(std::string_view(text).substr(from, cut - from));
        from = cut;
      }
      parts.push_back(std::string_view(text).substr(from));
      std::string headers, joined;
      for (const std::string_view piece : FrameGathered(parts, headers, frame)) joined += piece;
      EXPECT_EQ(joined, whole) << "frames of " << frame << ", " << at.size() << " cuts";
    }
  }
  std::string headers;
  // Parts that are all empty add up to an empty message, refused as an empty payload is.
  EXPECT_THROW(FrameGathered({"", ""}, headers, 8), EWireProtocolError);
}

TEST(FrameTest, AMessageBeingJoinedCountsAsBufferedUntilItsLastFrame) {
  std::string out(kFrameHeaderSize, '\0');
  out += "0123456789";
  FrameInPlace(out, 0, 64, 8);
  TFrameDecoder decoder(8, 64);
  decoder.Append(out.substr(0, 12));  // the first frame whole, nothing of the second
  std::string_view message;
  EXPECT_FALSE(decoder.Next(message));
  EXPECT_TRUE(decoder.Joining());
  // The first frame's header is no longer counted, only the 8 bytes of text waiting for the rest.
  EXPECT_EQ(decoder.Buffered(), 8u);
  EXPECT_EQ(decoder.FramesDone(), 1u);
  decoder.Append(out.substr(12));
  ASSERT_TRUE(decoder.Next(message));
  EXPECT_EQ(message, "0123456789");
  EXPECT_FALSE(decoder.Joining());
  EXPECT_EQ(decoder.Buffered(), 0u);
  // Frames are counted, not messages: two for this one message.
  EXPECT_EQ(decoder.FramesDone(), 2u);
}

TEST(FrameTest, ContinuedFramesAreRefusedWhereSingleFramesOnlyAndPastTheMessageLimit) {
  const auto continued = [](const std::string& payload) {
    std::string frame;
    AppendFrame(frame, payload);
    // The top bit of the first header byte is the mark for more frames to follow.
    frame[0] = static_cast<char>(frame[0] | 0x80);
    return frame;
  };
  struct TCase {
    const char* Name;
    size_t MaxMessage;
    std::string Bytes;  // ends with the header that is refused, its payload never sent
    const char* Error;
  };
  // The sums go just over: 4 + 5 = 9 against 8, and 8 + 8 + 5 = 21 against 20.
  const std::vector<TCase> cases = {
      {"single frames only", 0, continued("abcd").substr(0, 4), "before the login"},
      {"limit of one frame", 8, continued("abcd") + Frames({"abcde"}).substr(0, 4), "limit of 8 bytes for one message"},
      {"past the message limit", 20, continued("12345678") + continued("12345678") + Frames({"12345"}).substr(0, 4),
       "limit of 20 bytes for one message"},
  };
  for (const auto& c : cases) {
    TFrameDecoder decoder(8, c.MaxMessage);
    decoder.Append(c.Bytes);
    std::string message;
    try {
      // A single call has to work through the complete frames and go on to the refused header.
      decoder.Next(message);
      ADD_FAILURE() << c.Name << ": not refused";
    } catch (const EWireProtocolError& e) {
      EXPECT_NE(e.Message().find(c.Error), std::string::npos) << c.Name << ": " << e.Message();
    }
  }
  // Exactly at the limit is fine.
  const std::string atLimit = continued("12345678") + continued("12345678") + Frames({"1234"});
  // 8 + 8 + 4 bytes make exactly 20.
  EXPECT_EQ(Decode(atLimit, {}, 8, 20), std::vector<std::string>{"12345678123456781234"});
}

TEST(FrameTest, FramingAMessageAboveItsLimitLeavesWhatCameBefore) {
  std::string out = "kept";
  out.append(kFrameHeaderSize, '\0');
  out += std::string(65, 'm');
  // The text is one byte over 64. On refusal the buffer is cut back to offset 4, dropping the
  // reserved header along with the text.
  EXPECT_THROW(FrameInPlace(out, 4, 64, 8), EWireProtocolError);
  EXPECT_EQ(out, "kept");
}

namespace {

// Reads the stream as a connection does: the rest of a long frame straight into its message
// where the decoder offers room, everything else in reads of up to 64 KiB through Append.
struct TDecoded {
  std::string Payload;
  bool OwnMemory;
};
std::vector<TDecoded> ReceiveDirect(const std::string& bytes, size_t maxMessage) {
  TFrameDecoder decoder(kMaxFrameSize, maxMessage);
  std::vector<TDecoded> out;
  for (size_t at = 0; at < bytes.size();) {
    // Asked again before each read, as the room shrinks with every Received and is empty when no
    // long frame is under way.
    const std::span<char> space = decoder.NextSpace();
    // The cap of 100000 makes a long frame arrive in several direct reads, so partly filled room
    // is covered as well.
    const size_t n = std::min<size_t>(space.empty() ? 64 * 1024 : std::min<size_t>(space.size(), 100000),
                                      bytes.size() - at);
    if (space.empty()) {
      decoder.Append(bytes.data() + at, n);
    } else {
      std::memcpy(space.data(), bytes.data() + at, n);
      decoder.Received(n);
    }
    at += n;
    std::string_view payload;
    while (decoder.Next(payload)) out.push_back({std::string(payload), decoder.MessageMemory() != nullptr});
    // Next gives views, so the payloads are copied out before the decoder is compacted.
    decoder.Compact();
  }
  return out;
}

}  // namespace

TEST(FrameTest, LongFramesAreReceivedStraightIntoTheirMessagesOwnMemory) {
  // The marked ends show up a message that is shifted or loses its first or last byte, which a run
  // of one character would hide.
  auto text = [](size_t size, char c) {
    std::string s(size, c);
    s.front() = '<';
    s.back() = '>';
    return s;
  };
  std::string bytes = Frames({text(1200 * 1024, 'a'), "x"});
  std::string joined(kFrameHeaderSize, '\0');
  joined += text(2500 * 1024, 'b');
  FrameInPlace(joined, 0, 4 * 1024 * 1024, 1100 * 1024);  // frames of 1100, 1100 and 300 KiB
  bytes += joined + Frames({"y"});
  const std::vector<TDecoded> direct = ReceiveDirect(bytes, 4 * 1024 * 1024);
  ASSERT_EQ(direct.size(), 4u);
  EXPECT_EQ(direct[0].Payload, text(1200 * 1024, 'a'));
  EXPECT_EQ(direct[2].Payload, text(2500 * 1024, 'b'));
  EXPECT_TRUE(direct[0].OwnMemory && direct[2].OwnMemory);
  EXPECT_EQ(direct[1].Payload, "x");
  EXPECT_EQ(direct[3].Payload, "y");
  // MessageMemory speaks for the latest message only: after a long message, a short one reports
  // none.
  EXPECT_FALSE(direct[1].OwnMemory || direct[3].OwnMemory);
  // Fed through Append alone, in any pieces, the same messages come out.
  EXPECT_EQ(Decode(bytes, {3, 5, 70000, 1228804, 1228805, 1228820, 2000000}, kMaxFrameSize, 4 * 1024 * 1024),
            (std::vector<std::string>{direct[0].Payload, "x", direct[2].Payload, "y"}));
}

TEST(FrameTest, ALongFrameInProgressIsBufferedAndItsMessageOutlivesTheDecoder) {
  const std::string payload(1500 * 1024, 'p');
  const std::string bytes = Frames({payload, "next"});
  TFrameDecoder decoder(kMaxFrameSize, 2 * 1024 * 1024);
  decoder.Append(bytes.substr(0, kFrameHeaderSize));  // the header alone
  std::string_view message;
  EXPECT_FALSE(decoder.Next(message));
  EXPECT_GT(decoder.Buffered(), 0u);  // a frame has begun: the frame time-out watches it
  EXPECT_FALSE(decoder.Joining());
  ASSERT_EQ(decoder.NextSpace().size(), payload.size());
  std::memcpy(decoder.NextSpace().data(), payload.data(), 1000);
  decoder.Received(1000);
  EXPECT_EQ(decoder.NextSpace().size(), payload.size() - 1000);
  // Only 1000 bytes fewer than the payload are still open, so this claims too much. The refusal
  // must leave the frame as it was, since the test goes on to complete it.
  EXPECT_THROW(decoder.Received(payload.size()), EWireProtocolError);
  decoder.Append(bytes.substr(kFrameHeaderSize + 1000));  // the rest through Append
  ASSERT_TRUE(decoder.Next(message));
  // Taken before the next call to Next, which moves the decoder on to another message.
  const auto memory = decoder.MessageMemory();
  ASSERT_NE(memory, nullptr);
  const std::string_view kept = message;
  ASSERT_TRUE(decoder.Next(message));
  EXPECT_EQ(message, "next");
  decoder.Compact();
  // This drops the decoder's own hold, leaving the local memory pointer to keep the text alive.
  decoder = TFrameDecoder();
  EXPECT_EQ(kept, payload);  // held, the memory stays
  EXPECT_EQ(decoder.Buffered(), 0u);
}
