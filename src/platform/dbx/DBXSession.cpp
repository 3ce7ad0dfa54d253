#include "DBXSession.h"

#include <utility>

#include "platform/dbx/DBXWaitScope.h"
#include "platform/wire/ConnectCancel.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireErrors.h"

namespace ds {

namespace {
// A chunk's text buffer grown beyond a few chunks' room is not kept.
constexpr size_t kChunkTextKept = 4 * kChunkTextRoom;

// One text for every way the link can fail, so a lost server reads the same wherever the
// user meets it.
std::string UnreachableText(const std::string& host, uint16_t port) {
  const bool bare = host.find(':') != std::string::npos;  // an IPv6 address
  return "The data server at " + (bare ? "[" + host + "]" : host) + ":" + std::to_string(port) +
         " cannot be reached.";
}

struct TExecutingScope {
  bool& Flag;
  explicit TExecutingScope(bool& flag) : Flag(flag) { Flag = true; }
  ~TExecutingScope() { Flag = false; }
};
}  // namespace

TDBXSession::TDBXSession(const TDBXConnectionSettings& settings)
    : FUnreachable(UnreachableText(settings.HostName, settings.Port)) {
  TDBXWaitScope waiting;
  // Only the attempt itself may be cut short from another thread, never a later call.
  struct TWatch {
    wire::TClientTransport& Transport;
    ~TWatch() { Transport.SetCancel(nullptr); }
  } watch{FTransport};
  FTransport.SetCancel(settings.Cancel.get());
  try {
    const wire::TTlsClientOptions tls{settings.TlsCAFile, settings.TlsServerName};
    FTransport.Connect(settings.HostName, settings.Port, settings.ConnectTimeout, settings.UseTls ? &tls : nullptr);
    // A login that gets no answer fails within the same bound as every other call.
    FTransport.SetReceiveTimeout(settings.ReplyTimeout);
    wire::Authenticate(FTransport, settings.UserName, settings.Password);
  } catch (const EDSReplyTimeout&) {
    throw;  // there, but silent: a cause of its own
  } catch (const EDSTlsError&) {
    FTransport.Close();
    if (settings.Cancel && settings.Cancel->Cancelled()) throw EAbort("The login was cancelled");
    throw;  // there, but not the server asked for (or not speaking TLS): says which
  } catch (const EDSTransportError&) {
    FTransport.Close();
    if (settings.Cancel && settings.Cancel->Cancelled()) throw EAbort("The login was cancelled");
    throw EDSServerUnreachable(FUnreachable);
  }
}

TDBXSession::~TDBXSession() { Close(); }

void TDBXSession::Close() {
  if (FTransport.IsOpen() && !FBroken && !FExecuting) {
    // The goodbye is a courtesy: the server ends the session on the socket's close as well,
    // so a failure to send it changes nothing.
    try {
      FTransport.Send(wire::TByeMsg{});
    } catch (const std::exception&) {
    }
  }
  FTransport.Close();
  FBroken = true;
  FDeferred.clear();
  FPending.clear();
  FAhead.clear();
}

bool TDBXSession::PeerHasClosed() const {
  if (FExecuting) return false;
  if (FTransport.GoingAway() || FTransport.PeerHasClosed()) return true;
  // Between calls the server sends nothing unasked but its going-away frame: bytes that
  // answer no request mean it is on its way.
  return FPending.empty() && FTransport.HasIncoming();
}

void TDBXSession::MarkBroken() {
  FBroken = true;
  FTransport.Close();
}

void TDBXSession::Lost() {
  FLost = true;
  MarkBroken();
  throw EDSServerUnreachable(FUnreachable);
}

void TDBXSession::CheckReady(const char* what) const {
  if (FExecuting)
    throw TDBXError(std::string(what) +
                    " refused: a server call is running on this connection (a nested call, "
                    "from a callback for instance, must wait until it has finished)");
  if (FLost) throw EDSServerUnreachable(FUnreachable);
  if (!IsOpen()) throw TDBXError("The connection is closed");
}

void TDBXSession::SendNow(const wire::TMessage& message) {
  try {
    FTransport.Send(message);
  } catch (const wire::EWireProtocolError&) {
    throw;  // nothing was sent: the message itself cannot travel
  } catch (const EDSReplyTimeout&) {
    MarkBroken();
    throw;
  } catch (const EDSTransportError&) {
    Lost();
  } catch (const std::exception&) {
    MarkBroken();
    throw;
  }
}

void TDBXSession::FlushDeferred() {
  std::vector<wire::TMessage> deferred = std::move(FDeferred);
  FDeferred.clear();
  for (const auto& message : deferred) {
    SendNow(message);
    FPending.push_back(TPending{0});
  }
}

template <typename TReceive>
auto TDBXSession::Receiving(TReceive receive) {
  try {
    return receive();
  } catch (const EDSReplyTimeout&) {
    MarkBroken();
    throw;
  } catch (const EDSTransportError&) {
    Lost();
  } catch (const std::exception&) {
    MarkBroken();
    throw;
  }
}

wire::TMessage TDBXSession::ReceiveReply(bool rowsInBlocks) {
  return Receiving([&] { return FTransport.Receive(rowsInBlocks); });
}

void TDBXSession::DrainPending() {
  while (!FPending.empty()) DrainOne(ReceiveReply());
}

void TDBXSession::DrainOne(wire::TMessage reply) {
  TPending pending = FPending.front();
  FPending.pop_front();
  if (auto* error = std::get_if<wire::TErrorMsg>(&reply); error && error->Fatal) {
    MarkBroken();
    wire::RaiseServerError(*error);
  }
  if (pending.Reader > 0) {
    auto ahead = FAhead.find(pending.Reader);
    if (ahead == FAhead.end()) return;  // the reader was closed meanwhile
    if (auto* rows = std::get_if<wire::TRowsMsg>(&reply)) {
      ahead->second = std::move(*rows);
    } else if (auto* error = std::get_if<wire::TErrorMsg>(&reply)) {
      ahead->second = std::move(*error);
    } else {
      MarkBroken();
      throw wire::EWireProtocolError(std::string("Unexpected reply '") + wire::MessageOpName(reply) +
                                     "' to a fetch");
    }
  } else if (!std::holds_alternative<wire::TOkMsg>(reply) && !std::holds_alternative<wire::TErrorMsg>(reply)) {
    MarkBroken();
    throw wire::EWireProtocolError(std::string("Unexpected reply '") + wire::MessageOpName(reply) +
                                   "' to a close");
  }
}

template <typename T>
T TDBXSession::Expect(wire::TMessage reply, const char* what) {
  if (auto* value = std::get_if<T>(&reply)) return std::move(*value);
  if (auto* error = std::get_if<wire::TErrorMsg>(&reply)) {
    if (error->Fatal) {
      MarkBroken();
    }
    wire::RaiseServerError(*error);
  }
  MarkBroken();
  throw wire::EWireProtocolError(std::string("Unexpected reply '") + wire::MessageOpName(reply) + "' to " +
                                 what);
}

wire::TPreparedMsg TDBXSession::Prepare(const std::string& text) {
  CheckReady("Prepare");
  TDBXWaitScope waiting;
  FlushDeferred();
  SendNow(wire::TPrepareMsg{text});
  DrainPending();
  return Expect<wire::TPreparedMsg>(ReceiveReply(), "prepare");
}

wire::TResultMsg TDBXSession::Execute(wire::TExecuteMsg request, const TCallbackHandler& handler) {
  CheckReady("Execute");
  TDBXWaitScope waiting;
  FlushDeferred();
  const int64_t command = request.Command;
  SendNow(wire::TMessage(std::move(request)));  // moved: the arguments are not copied once more
  DrainPending();
  TExecutingScope executing(FExecuting);
  for (;;) {
    // A reader in the result brings its first chunk: typed into a block, as fetched ones are.
    wire::TMessage reply = ReceiveReply(true);
    if (std::holds_alternative<wire::TKeepGoingMsg>(reply)) continue;
    if (auto* callback = std::get_if<wire::TCallbackMsg>(&reply)) {
      try {
        SendNow(handler(*callback));
      } catch (const wire::EWireProtocolError& error) {
        // The answer cannot travel (too deep, too large); the server still waits for one.
        SendNow(wire::TCallbackErrorMsg{error.ClassName(), error.Message()});
      }
      continue;
    }
    wire::TResultMsg result = Expect<wire::TResultMsg>(std::move(reply), "execute");
    if (result.Command != command) {
      MarkBroken();
      throw wire::EWireProtocolError("The result names another command");
    }
    return result;
  }
}

void TDBXSession::FetchAhead(int64_t reader) {
  if (FExecuting || !IsOpen() || FAhead.count(reader)) return;
  FlushDeferred();
  SendNow(wire::TFetchMsg{reader});
  FPending.push_back(TPending{reader});
  FAhead.emplace(reader, std::nullopt);
}

bool TDBXSession::MoreRowsFollow(std::string_view payload) {
  // "eof" is a member of the message itself: inside strings a quote is escaped, so these
  // bytes can only be that member's name. The decoder checks the whole message afterwards.
  static constexpr std::string_view kEof = "\"eof\":";
  size_t at = payload.rfind(kEof);
  if (at == std::string_view::npos) return false;
  std::string_view rest = payload.substr(at + kEof.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' || rest.front() == '\r'))
    rest.remove_prefix(1);
  return rest.substr(0, 5) == "false";
}

TDBXSession::TChunkText TDBXSession::ReceiveChunk(int64_t reader, std::string& payload) {
  TChunkText text;
  auto ahead = FAhead.find(reader);
  if (ahead != FAhead.end() && ahead->second) {
    // Arrived while the replies of other requests were read.
    auto arrived = std::move(*ahead->second);
    FAhead.erase(ahead);
    if (auto* error = std::get_if<wire::TErrorMsg>(&arrived)) wire::RaiseServerError(*error);
    text.Arrived = wire::TMessage(std::move(std::get<wire::TRowsMsg>(arrived)));
    return text;
  }
  CheckReady("Reading the next rows");
  TDBXWaitScope waiting;
  if (ahead == FAhead.end()) {
    FlushDeferred();
    SendNow(wire::TFetchMsg{reader});
    FPending.push_back(TPending{reader});
  } else {
    FAhead.erase(ahead);
  }
  while (!FPending.empty() && FPending.front().Reader != reader) DrainOne(ReceiveReply());
  if (FPending.empty()) throw TDBXError("The rows of this reader were never asked for");
  FPending.pop_front();
  // The chunks' text goes into one buffer, kept with room for the parser's padding: no
  // allocation and no copy to make that room per chunk.
  if (payload.capacity() > kChunkTextKept) std::string().swap(payload);
  if (payload.capacity() < kChunkTextRoom) payload.reserve(kChunkTextRoom);
  Receiving([&] { FTransport.ReceivePayload(payload); });
  // Ask for the chunk after this one before parsing it, so the server reads and sends the
  // next rows while this side parses these. Only when nothing else is on its way, since
  // the replies must come back in the order of the requests.
  text.AskedAhead = FPending.empty() && MoreRowsFollow(payload);
  if (text.AskedAhead) {
    SendNow(wire::TFetchMsg{reader});
    FPending.push_back(TPending{reader});
    FAhead.emplace(reader, std::nullopt);
  }
  return text;
}

bool TDBXSession::ChunkAtHand(int64_t reader) const {
  const auto ahead = FAhead.find(reader);
  if (ahead != FAhead.end() && ahead->second) return true;
  return IsOpen() && !FPending.empty() && FPending.front().Reader == reader && FTransport.HasIncoming();
}

wire::TRowsMsg TDBXSession::AcceptChunk(int64_t reader, const std::vector<wire::TColumnDesc>& columns,
                                        TChunkText text, wire::TMessage decoded, std::exception_ptr error) {
  const bool typed = !text.Arrived;  // rows read off the socket here come typed by the columns
  if (error) {
    MarkBroken();
    std::rethrow_exception(error);
  }
  wire::TRowsMsg rows;
  if (text.Arrived) {
    rows = std::get<wire::TRowsMsg>(std::move(*text.Arrived));
  } else {
    rows = Expect<wire::TRowsMsg>(std::move(decoded), "fetch");
    if (text.AskedAhead && rows.Eof) {
      MarkBroken();
      throw wire::EWireProtocolError("The end of the rows was misread");
    }
  }
  if (rows.Reader != reader) {
    MarkBroken();
    throw wire::EWireProtocolError("The rows name another reader");
  }
  try {
    if (!typed) wire::TypeRows(columns, rows.Rows);
  } catch (const std::exception&) {
    MarkBroken();
    throw;
  }
  return rows;
}

void TDBXSession::CloseReader(int64_t reader) {
  FAhead.erase(reader);
  if (IsOpen()) FDeferred.push_back(wire::TCloseReaderMsg{reader});
}

void TDBXSession::CloseCommand(int64_t command) {
  if (IsOpen()) FDeferred.push_back(wire::TCloseCommandMsg{command});
}

}  // namespace ds
