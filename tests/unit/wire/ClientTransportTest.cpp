/*
 * Drives TClientTransport over real loopback sockets against a peer that runs a short script on
 * its own thread. The tests compare the bytes the peer received with those of the message encoder,
 * and check what the byte hook was shown. The rest covers failure: a closed, silent or misbehaving
 * peer has to raise the right kind of error and leave the transport closed. Scripts write into
 * locals of the test, so the peer must be destroyed, which joins its thread, before those are
 * read.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "platform/wire/ClientTransport.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireErrors.h"
#include "RefusingPort.h"
#include "TestThread.h"

using namespace ds;
using namespace ds::wire;

namespace {

// A one-connection loopback peer that runs a script on the accepted socket.
class TScriptedPeer {
 public:
  explicit TScriptedPeer(std::function<void(int)> script) {
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(FListener, 1);
    // The address was bound with port 0, so the system picked a free port; it has to be read back
    // before a client can be told where to connect.
    socklen_t len = sizeof addr;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    // The socket already listens at this point, so a client may connect before the thread has
    // reached accept.
    FThread.emplace([this, script = std::move(script)] {
      const int fd = ::accept(FListener, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      ::close(fd);
    });
  }
  // The shutdown comes before the join so that a thread still waiting in accept, because no client
  // ever connected, is woken and can end. The listener is closed only after the join, when the
  // thread no longer uses it.
  ~TScriptedPeer() {
    ::shutdown(FListener, SHUT_RDWR);
    FThread.reset();  // joined; what the script threw fails the test
    ::close(FListener);
  }
  uint16_t Port() const { return FPort; }

 private:
  int FListener = -1;
  uint16_t FPort = 0;
  std::optional<ds::test::TTestThread> FThread;
};

// MSG_NOSIGNAL turns writing to a client that has gone into an error return instead of a SIGPIPE
// that would end the test program.
void SendAll(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// Returns early with what it has when the client closes or the read fails. Scripts that ask for 1
// << 20 bytes use this to hold the connection open until the client gives up.
std::string ReadSome(int fd, size_t n) {
  std::string out;
  char buf[256];
  while (out.size() < n) {
    const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

}  // namespace

TEST(ClientTransportTest, SendsOneFrameAndTheHookSeesItsBytes) {
  std::string expected;
  EncodeMessageFrame(TPrepareMsg{"TDSServerMethods.GetServerDateTime"}, expected);
  std::string received;
  {
    TScriptedPeer peer([&](int fd) {
      received = ReadSome(fd, expected.size());
      // The JSON text is 11 bytes, 0x0b, behind a 4-byte header, 15 in all. The length is given
      // because the leading zero bytes would otherwise end the string.
      SendAll(fd, std::string("\0\0\0\x0b{\"op\":\"ok\"}", 15));
    });
    TClientTransport t;
    std::string seen;
    t.SetByteHook([&](std::string_view bytes) { seen.append(bytes); });
    t.Connect("127.0.0.1", peer.Port());
    t.Send(TPrepareMsg{"TDSServerMethods.GetServerDateTime"});
    EXPECT_TRUE(std::holds_alternative<TOkMsg>(t.Receive()));
    EXPECT_EQ(seen, expected);
  }
  // The block above has ended, so the peer's thread is joined and its write to received is
  // complete.
  EXPECT_EQ(received, expected);
}

// A call longer than a frame, its delta sent from where it lies: the bytes on the wire are
// those of the call framed whole, and a call over the limit sends nothing.
TEST(ClientTransportTest, ALongCallArrivesAsItsFramedText) {
  const std::string delta = "[\"" + std::string(kMaxFrameSize + 1000, 'd') + "\"]";
  const TMessage call =
      TExecuteMsg{7, {{0, TWireValue::WideString("DSPBench")}, {1, TWireValue::WrittenJSONText(delta, true)}}};
  std::string expected;
  EncodeMessageFrame(call, expected, 2 * kMaxFrameSize, TJSONForm::Embedded);
  std::string received;
  {
    TScriptedPeer peer([&](int fd) {
      std::string bytes(expected.size(), '\0');
      size_t got = 0;
      while (got < bytes.size()) {
        const ssize_t n = ::recv(fd, bytes.data() + got, bytes.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      received = bytes.substr(0, got);
      SendAll(fd, std::string("\0\0\0\x0b{\"op\":\"ok\"}", 15));
    });
    TClientTransport t;
    size_t hooked = 0;
    t.SetByteHook([&](std::string_view bytes) { hooked += bytes.size(); });
    t.Connect("127.0.0.1", peer.Port());
    t.SetEmbeddedJSON(true);
    // Both headers are taken off because the limit counts message text. The refusal must come
    // before any byte leaves, since the same connection then carries the call.
    t.SetMessageLimit(expected.size() - 2 * kFrameHeaderSize - 1);  // two frames' text, a byte short
    EXPECT_THROW(t.Send(call), EWireProtocolError);
    EXPECT_EQ(hooked, 0u);
    t.SetMessageLimit(2 * kMaxFrameSize);
    t.Send(call);
    EXPECT_TRUE(std::holds_alternative<TOkMsg>(t.Receive()));
    EXPECT_EQ(hooked, expected.size());
  }
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

TEST(ClientTransportTest, FailuresRaiseAndClose) {
  struct TCase {
    const char* Name;
    std::function<void(int)> Peer;
    bool ProtocolError;  // else a transport error
    std::chrono::milliseconds Timeout;  // short only where the time-out is what is tested
  };
  using std::chrono::milliseconds, std::chrono::seconds;
  const std::vector<TCase> cases = {
      {"peer closes", [](int) {}, false, seconds(30)},
      {"peer stays silent", [](int fd) { ReadSome(fd, 1 << 20); }, false, milliseconds(200)},
      {"frame over the limit", [](int fd) { SendAll(fd, "\x7f\xff\xff\xff"); ReadSome(fd, 1 << 20); }, true,
       seconds(30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptedPeer peer(c.Peer);
    TClientTransport t;
    t.Connect("127.0.0.1", peer.Port());
    t.SetReceiveTimeout(c.Timeout);
    if (c.ProtocolError) EXPECT_THROW(t.Receive(), EWireProtocolError);
    else EXPECT_THROW(t.Receive(), EDSTransportError);
    EXPECT_FALSE(t.IsOpen());
    // Even after a protocol error, sending on the closed transport is a transport error.
    EXPECT_THROW(t.Send(TByeMsg{}), EDSTransportError);
  }
}

// A bound set after the first reply applies to the next one.
TEST(ClientTransportTest, ANewReplyTimeOutAppliesToTheNextReply) {
  TScriptedPeer peer([](int fd) {
    SendAll(fd, std::string("\0\0\0\x0b{\"op\":\"ok\"}", 15));
    // Returning here would close the socket, and the client would see a closed peer instead of a
    // time-out.
    ReadSome(fd, 1 << 20);  // then silent until the client gives up
  });
  TClientTransport t;
  t.Connect("127.0.0.1", peer.Port());
  t.SetReceiveTimeout(std::chrono::seconds(120));
  EXPECT_TRUE(std::holds_alternative<TOkMsg>(t.Receive()));
  t.SetReceiveTimeout(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(t.Receive(), EDSReplyTimeout);
  // 60 seconds lies far from both bounds: a slow machine still passes, while a wait under the old
  // 120 seconds fails.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_FALSE(t.IsOpen());
}

TEST(ClientTransportTest, ConnectToNothingRaises) {
  const ds::test::TRefusingPort nobody;
  TClientTransport t;
  EXPECT_THROW(t.Connect("127.0.0.1", nobody.Port()), EDSTransportError);
  EXPECT_FALSE(t.IsOpen());
}
