#pragma once
// The message exchange of one connection (driver internals). One request is answered by one
// reply, so replies come back in the order of the requests. That lets small requests whose
// replies nobody waits for (closing a reader or a command, fetching the next chunk of rows
// ahead of time) go out early and have their replies picked up before the next reply that
// someone waits for.
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/dbx/DBXConnection.h"
#include "platform/wire/ClientTransport.h"
#include "platform/wire/Messages.h"

namespace ds {

/// Room for a chunk's text as the server cuts chunks (256 KiB of rows and the row that
/// passes it), with the parser's padding.
inline constexpr size_t kChunkTextRoom = 264 * 1024;

class TDBXSession {
 public:
  /// Serves one callback request of a running execute; returns the answer to send.
  using TCallbackHandler = std::function<wire::TMessage(wire::TCallbackMsg&)>;

  /// Connects and logs in; raises on failure.
  explicit TDBXSession(const TDBXConnectionSettings& settings);
  ~TDBXSession();

  /// True until Close or a failure of the transport or the protocol.
  bool IsOpen() const { return FTransport.IsOpen() && !FBroken; }
  /// True while an execute waits for its result.
  bool IsExecuting() const { return FExecuting; }
  /// True when, between calls, the peer is known to have closed the link or to be closing
  /// it (a draining server said it goes away, or sent what nobody asked for).
  bool PeerHasClosed() const;
  /// Says goodbye (without waiting) and closes the socket. Safe to repeat.
  void Close();

  /// Prepares "Class.Method".
  wire::TPreparedMsg Prepare(const std::string& text);
  /// Runs a prepared command, serving callback requests with handler until the result.
  wire::TResultMsg Execute(wire::TExecuteMsg request, const TCallbackHandler& handler);
  /// Asks for the next chunk of a reader now, so it travels while the caller reads the
  /// current one. Does nothing while an execute runs.
  void FetchAhead(int64_t reader);
  /// The next chunk of a reader, in two steps, so that the caller may decode its text on
  /// another thread while this one goes on. ReceiveChunk: the one fetched ahead, or a new
  /// fetch. Either its text arrives into payload (the reader's own buffer), or it came in
  /// while the replies of other requests were read and is at hand, decoded, in Arrived.
  struct TChunkText {
    std::optional<wire::TMessage> Arrived;
    bool AskedAhead = false;  // the fetch of the chunk after it went out before decoding
  };
  TChunkText ReceiveChunk(int64_t reader, std::string& payload);
  /// True when ReceiveChunk would not wait for the server: the reader's next chunk arrived
  /// already, or it is the next reply and its first bytes are here.
  bool ChunkAtHand(int64_t reader) const;
  /// The chunk's rows, checked as the reply to the fetch: decoded (TRowsDecoder::Decode of
  /// the payload; error: its failure) or the arrived reply. Rows are either in block (Rows
  /// left empty) or, from the general decoder, in Rows; either way typed by the columns.
  /// A reply that is no chunk of this reader raises and breaks the session.
  wire::TRowsMsg AcceptChunk(int64_t reader, const std::vector<wire::TColumnDesc>& columns, TChunkText text,
                             wire::TMessage decoded, std::exception_ptr error);
  /// Closes a server reader; the request goes out with the next one.
  void CloseReader(int64_t reader);
  /// Closes a server command; the request goes out with the next one.
  void CloseCommand(int64_t command);

 private:
  // A reply someone is owed but nobody waits for yet.
  struct TPending {
    int64_t Reader = 0;  // > 0: the rows of a fetch ahead; 0: an "ok" to skip
  };

  void CheckReady(const char* what) const;
  // After a transport or protocol failure the exchange is out of step for good.
  void MarkBroken();
  // The link to the server failed: broken for good, and said the same way every time.
  [[noreturn]] void Lost(const std::string& cause);
  // Runs a receive; a failure breaks the session for good (a lost link reads as Lost).
  template <typename TReceive>
  auto Receiving(TReceive receive);
  void SendNow(const wire::TMessage& message);
  void FlushDeferred();
  void DrainPending();
  void DrainOne(wire::TMessage reply);
  static bool MoreRowsFollow(std::string_view payload);
  wire::TMessage ReceiveReply(bool rowsInBlocks = false);
  template <typename T>
  T Expect(wire::TMessage reply, const char* what);

  wire::TClientTransport FTransport;
  std::string FUnreachable;  // the message for a failed link, naming host and port
  bool FBroken = false;
  bool FLost = false;
  bool FExecuting = false;
  std::vector<wire::TMessage> FDeferred;
  std::deque<TPending> FPending;
  std::unordered_map<int64_t, std::optional<std::variant<wire::TRowsMsg, wire::TErrorMsg>>> FAhead;
};

}  // namespace ds
