// The real server under overload and hostile clients: what it tells a client matches what
// it stored, stuck or half-sent clients hold nobody else up, and connections that never
// log in are few.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "FaultClients.h"
#include "RawRequests.h"
#include "RawSocket.h"
#include "platform/wire/Frame.h"
#include "platform/wire/MessageCodec.h"

namespace ds::test {
namespace {

using namespace ds::wire;
using namespace std::chrono_literals;

std::string Frame(const TMessage& message) {
  std::string frame;
  EncodeMessageFrame(message, frame);
  return frame;
}

std::string JobJSON(TJobsClient& client, int id) {
  client.GoTo(id);
  auto text = [&](const char* name) {
    TField* f = client.Jobs.FieldByName(name);
    return f->IsNull() ? std::string("null") : "\"" + f->AsString() + "\"";
  };
  return "{\"JOBID\":" + std::to_string(id) + ",\"JOBNAME\":" + text("JOBNAME") +
         ",\"DESCRIPTION\":" + text("DESCRIPTION") + ",\"JOBCMD\":" + text("JOBCMD") + "}";
}

TEST(Overload, AnApplyWhoseAnswerCannotBeSentIsNotCommitted) {
  TDsServerOptions options;
  options.ExtraArgs = {"--max-message", "16"};
  TDsServerProcess server(options);
  TJobsClient reader(server.Port(), server.User(), server.Password());
  reader.Jobs.Open();
  const std::string old = JobJSON(reader, 1);
  const std::string before = ServerJobField(server.Port(), server, 1, "DESCRIPTION");
  // Every refused insert answers with the whole current row of job 1, made long by the
  // modify in front: some 20,000 of them no longer fit in the smallest message limit.
  std::string delta = R"({"Changes":[{"UpdateKind":"ukModify","Old":)" + old + R"(,"New":{"DESCRIPTION":")" +
                      std::string(300, 'd') + R"(","JOBCMD":")" + std::string(600, 'c') + "\"}}";
  for (int i = 0; i < 20000; ++i)
    delta += R"(,{"UpdateKind":"ukInsert","New":{"JOBID":1,"JOBNAME":"twin","DESCRIPTION":"x","JOBCMD":null}})";
  delta += "]}";

  TRawSocket s(server.Port());
  s.Login(server.User(), server.Password());
  const int64_t apply = Prepare(s, "TDMMainServerModule.AS_ApplyUpdates");
  s.Send(ApplyMessage(apply, delta));
  const TMessage reply = s.Receive(60s);
  ASSERT_TRUE(std::holds_alternative<TErrorMsg>(reply)) << "a result came although it cannot fit";
  EXPECT_FALSE(std::get<TErrorMsg>(reply).Fatal);
  EXPECT_NE(ErrorOf(reply).find("nothing was applied"), std::string::npos) << ErrorOf(reply);
  EXPECT_EQ(ServerJobField(server.Port(), server, 1, "DESCRIPTION"), before) << "the refused apply was committed";
  // The session goes on.
  s.Send(TExecuteMsg{Prepare(s, "TDSServerMethods.GetServerDateTime"), {}});
  EXPECT_TRUE(std::holds_alternative<TResultMsg>(s.Receive()));
}

TEST(Overload, RequestsSentBehindARunningCallAreAnsweredInOrder) {
  TDsServerProcess server;
  TJobsClient reader(server.Port(), server.User(), server.Password());
  reader.Jobs.Open();
  const std::string old = JobJSON(reader, 2);
  TRawSocket s(server.Port());
  s.Login(server.User(), server.Password());
  const int64_t apply = Prepare(s, "TDMMainServerModule.AS_ApplyUpdates");
  const int64_t records = Prepare(s, "TDMMainServerModule.AS_GetRecords");
  const int64_t clock = Prepare(s, "TDSServerMethods.GetServerDateTime");
  struct TCase {
    const char* Name;
    TMessage First;
  };
  const std::string delta = R"({"Changes":[{"UpdateKind":"ukModify","Old":)" + old + R"(,"New":{"JOBNAME":"pipelined"}}]})";
  TCase cases[] = {
      {"behind AS_ApplyUpdates", ApplyMessage(apply, delta)},
      {"behind AS_GetRecords",
       TExecuteMsg{records,
                   {{0, TWireValue::WideString("DSPJob")}, {1, TWireValue::Int32(-1)}, {2, TWireValue::Int32(1)},
                    {3, TWireValue::JSON(TJSONObject::ParseJSONValue("[]"))}, {4, TWireValue::Int32(0)}}}},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int64_t first = std::get<TExecuteMsg>(c.First).Command;
    // Both requests in one write: the second surely arrives while the first runs.
    s.SendBytes(Frame(c.First) + Frame(TExecuteMsg{clock, {}}) + Frame(TExecuteMsg{clock, {}}));
    for (int64_t expected : {first, clock, clock}) {
      const TMessage reply = s.Receive();
      ASSERT_TRUE(std::holds_alternative<TResultMsg>(reply)) << ErrorOf(reply);
      EXPECT_EQ(std::get<TResultMsg>(reply).Command, expected);
      if (expected == apply) {
        EXPECT_EQ(std::get<TResultMsg>(reply).Values.back().Value.AsJSON().ToString(),
                  R"({"ErrorCount":0,"RolledBack":false,"Errors":[]})");
      }
    }
  }
  EXPECT_EQ(ServerJobField(server.Port(), server, 2, "JOBNAME"), "pipelined");
}

// A status line of the process in KiB ("VmHWM", "VmRSS").
int64_t StatusKiB(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1));
  throw std::runtime_error("no " + name + " for process " + std::to_string(pid));
}

// The frame of an apply of count inserts from job firstId on, about 140 bytes each on the
// wire, the delta's text in a JSON string.
std::string InsertsFrame(int64_t apply, int firstId, int count) {
  std::string delta = R"({"Changes":[)";
  for (int i = 0; i < count; ++i) {
    if (i) delta += ',';
    delta += R"({"UpdateKind":"ukInsert","New":{"JOBID":)" + std::to_string(firstId + i) +
             R"(,"JOBNAME":"generated job )" + std::to_string(i) +
             R"(","DESCRIPTION":"made to measure","JOBCMD":"noop"}})";
  }
  delta += "]}";
  std::string escaped;
  for (char c : delta) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  std::string frame;
  AppendFrame(frame,
              R"({"op":"execute","cmd":)" + std::to_string(apply) + R"(,"args":[{"o":0,"t":"wstring","v":"DSPJob"},)" +
                  R"({"o":1,"t":"json","v":")" + escaped + R"("},{"o":2,"t":"int32","v":-1}]})");
  return frame;
}

TEST(Overload, ALargeApplyCostsAFewTimesItsFrameAndGivesTheMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  // ASan's allocator keeps freed memory in quarantine and pads every block, so resident
  // figures say nothing about the server's own use there.
  GTEST_SKIP() << "resident memory is not the server's own under ASan";
#endif
  TDsServerProcess server;
  TRawSocket s(server.Port());
  s.Login(server.User(), server.Password());
  const int64_t apply = Prepare(s, "TDMMainServerModule.AS_ApplyUpdates");
  const std::string frame = InsertsFrame(apply, 1000, 100000);
  const double frameKiB = static_cast<double>(frame.size()) / 1024;
  ASSERT_GT(frameKiB, 13 * 1024.0);

  // A first large apply leaves what the server keeps by design: the store's page cache
  // filled to its bound and an allocator arena for each thread that ran it, which holds
  // small blocks that live on. Which thread takes which block depends on how the threads
  // were scheduled, so those figures vary by megabytes on a loaded machine. The baseline is
  // taken after such an apply: what the measured one must give back is its own memory.
  // Its freed memory goes back at the server's next trims (every 2 s): the baseline waits
  // until the figure holds still across one.
  const pid_t pid = server.Pid();
  s.SendBytes(InsertsFrame(apply, 300000, 30000));
  ASSERT_TRUE(std::holds_alternative<TResultMsg>(s.Receive(120s)));
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    const int64_t was = StatusKiB(pid, "VmRSS");
    std::this_thread::sleep_for(2500ms);
    if (StatusKiB(pid, "VmRSS") > was - 64) break;
  }

  std::ofstream(std::string("/proc/") + std::to_string(pid) + "/clear_refs") << "5";  // the peak starts anew
  const int64_t before = StatusKiB(pid, "VmRSS");
  s.SendBytes(frame);
  const TMessage reply = s.Receive(120s);
  ASSERT_TRUE(std::holds_alternative<TResultMsg>(reply)) << ErrorOf(reply);
  EXPECT_EQ(std::get<TResultMsg>(reply).Values.back().Value.AsJSON().ToString(),
            R"({"ErrorCount":0,"RolledBack":false,"Errors":[]})");
  const double peak = static_cast<double>(StatusKiB(pid, "VmHWM") - before);
  EXPECT_LE(peak, 3.5 * frameKiB) << "the apply took " << peak / frameKiB << " times its frame";

  // Freed memory goes back to the system within a few seconds of the call.
  int64_t kept = StatusKiB(pid, "VmRSS") - before;
  for (auto until = std::chrono::steady_clock::now() + 20s;
       static_cast<double>(kept) > frameKiB / 4 && std::chrono::steady_clock::now() < until;
       kept = StatusKiB(pid, "VmRSS") - before)
    std::this_thread::sleep_for(100ms);
  EXPECT_LE(static_cast<double>(kept), frameKiB / 4) << "kept " << kept << " KiB after the call";
  EXPECT_EQ(ServerJobField(server.Port(), server, 100999, "JOBNAME"), "generated job 99999");
}

TEST(Overload, AnApplyOfOneBigStringCostsAtMostAFewTimesItsFrame) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "resident memory is not the server's own under ASan";
#endif
  // One insert whose command text is 15 MiB: longer than the field takes, so it is refused,
  // but only once the whole delta has been read.
  const std::string big(15u << 20, 'c');
  const std::string delta = R"({"Changes":[{"UpdateKind":"ukInsert","New":{"JOBID":4000,"JOBNAME":"big",)"
                            R"("DESCRIPTION":"one long command","JOBCMD":")" + big + R"("}}]})";
  struct TForm {
    const char* Name;
    std::string Value;
  };
  std::string escaped;
  for (char c : delta) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  const TForm forms[] = {{"as a string", R"("v":")" + escaped + "\""}, {"embedded", R"("j":)" + delta}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.Name);
    // A server of its own for each, so that the peak is this call's alone.
    TDsServerProcess server;
    TRawSocket s(server.Port());
    s.Login(server.User(), server.Password());
    const int64_t apply = Prepare(s, "TDMMainServerModule.AS_ApplyUpdates");
    std::string frames;
    const std::string message = R"({"op":"execute","cmd":)" + std::to_string(apply) +
                                R"(,"args":[{"o":0,"t":"wstring","v":"DSPJob"},{"o":1,"t":"json",)" + form.Value +
                                R"(},{"o":2,"t":"int32","v":-1}]})";
    frames.assign(kFrameHeaderSize, '\0');
    frames += message;
    FrameInPlace(frames, 0, kDefaultMaxMessageSize);
    const double frameKiB = static_cast<double>(message.size()) / 1024;
    const pid_t pid = server.Pid();
    std::ofstream(std::string("/proc/") + std::to_string(pid) + "/clear_refs") << "5";
    const int64_t before = StatusKiB(pid, "VmRSS");
    s.SendBytes(frames);
    const TMessage reply = s.Receive(120s);
    ASSERT_TRUE(std::holds_alternative<TResultMsg>(reply)) << ErrorOf(reply);
    const double peak = static_cast<double>(StatusKiB(pid, "VmHWM") - before);
    EXPECT_LE(peak, 3.5 * frameKiB) << "the apply took " << peak / frameKiB << " times its frame";
  }
}

// Sends the frames of one long message that never ends, as far as the server takes them
// without blocking: returns the bytes sent this time.
size_t PumpUnfinished(TRawSocket& s, size_t& sent, size_t total) {
  static const std::string chunk(1024 * 1024, 'x');
  size_t now = 0;
  while (sent < total) {
    // A frame of the message (16 MiB, more to follow) begins every 16 MiB.
    const size_t inFrame = sent % (kMaxFrameSize + kFrameHeaderSize);
    std::string_view bytes(chunk);
    std::string header;
    if (inFrame < kFrameHeaderSize) {
      // A nearly full socket may take only part of a header: the rest goes next time.
      const uint32_t value = kMoreFramesFlag | kMaxFrameSize;
      header = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                static_cast<char>(value)};
      bytes = std::string_view(header).substr(inFrame);
    } else {
      bytes = bytes.substr(0, std::min(bytes.size(), kMaxFrameSize + kFrameHeaderSize - inFrame));
    }
    const ssize_t n = ::send(s.Handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
    now += static_cast<size_t>(n);
  }
  return now;
}

TEST(Overload, SessionsHoldingUnfinishedMessagesStayWithinTheServersBudget) {
  TDsServerOptions options;
  options.ExtraArgs = {"--max-buffered", "1024", "--frame-timeout", "8"};
  TDsServerProcess server(options);
  const pid_t pid = server.Pid();
  const int64_t before = StatusKiB(pid, "VmRSS");
  constexpr size_t kSessions = 16, kEach = size_t{200} << 20;
  std::vector<std::unique_ptr<TRawSocket>> senders;
  for (size_t i = 0; i < kSessions; ++i) {
    senders.push_back(std::make_unique<TRawSocket>(server.Port()));
    senders.back()->Login(server.User(), server.Password());
  }
  // Until the server takes no more for two seconds (the budget is full), or all is sent.
  std::vector<size_t> sent(kSessions, 0);
  auto quietSince = std::chrono::steady_clock::now();
  const auto until = quietSince + 60s;
  while (std::chrono::steady_clock::now() - quietSince < 2s && std::chrono::steady_clock::now() < until) {
    size_t moved = 0;
    for (size_t i = 0; i < kSessions; ++i) moved += PumpUnfinished(*senders[i], sent[i], kEach);
    if (moved > 0) quietSince = std::chrono::steady_clock::now();
    else std::this_thread::sleep_for(20ms);
  }
  size_t total = 0;
  for (size_t n : sent) total += n;
  EXPECT_LT(total, kSessions * kEach) << "every message went through: the budget held nothing back";

  // Another client is served at once meanwhile.
  auto call = std::async(std::launch::async, [&] {
    TRawSocket other(server.Port());
    other.Login(server.User(), server.Password());
    other.Send(TExecuteMsg{Prepare(other, "TDSServerMethods.GetServerDateTime"), {}});
    return std::holds_alternative<TResultMsg>(other.Receive(10s));
  });
  ASSERT_EQ(call.wait_for(15s), std::future_status::ready) << "a small call waited for the big senders";
  EXPECT_TRUE(call.get());
#if !defined(__SANITIZE_ADDRESS__)
  // (ASan's allocator pads and keeps memory, so resident figures say nothing there.)
  const double heldMiB = static_cast<double>(StatusKiB(pid, "VmRSS") - before) / 1024;
  EXPECT_LT(heldMiB, 1.3 * 1024) << "sent " << (total >> 20) << " MiB in all";
#endif
  // A sender kept waiting past the frame time-out is told why.
  std::string toldWhy;
  for (const auto until = std::chrono::steady_clock::now() + 30s;
       toldWhy.empty() && std::chrono::steady_clock::now() < until;) {
    for (auto& sender : senders) {
      if (!sender) continue;
      try {
        const std::string error = ErrorOf(sender->Receive(50ms));
        if (error.find("(--max-buffered) was in use") != std::string::npos) toldWhy = error;
      } catch (const std::runtime_error&) {
        continue;  // nothing yet
      }
      sender.reset();  // told something else (its whole message is in) or closed
    }
  }
  EXPECT_NE(toldWhy.find("memory for messages (--max-buffered) was in use by others"), std::string::npos);
}

// A raw session whose backup has called back once and waits for an answer that never comes.
std::unique_ptr<TRawSocket> StuckBackup(const TDsServerProcess& server, int n) {
  auto s = std::make_unique<TRawSocket>(server.Port());
  s->Login(server.User(), server.Password());
  const int64_t backup = Prepare(*s, "TDSServerBatch.StartBackup");
  s->Send(TExecuteMsg{backup, {{0, TWireValue::Callback(1)}, {1, TWireValue::WideString("stuck" + std::to_string(n) + ".db")}}});
  if (!std::holds_alternative<TCallbackMsg>(s->Receive())) throw std::runtime_error("no callback came");
  return s;
}

TEST(Overload, ClientsThatNeverAnswerTheirCallbacksHoldNobodyElseUp) {
  TDsServerOptions options;
  options.ExtraArgs = {"--threads", "2", "--callback-timeout", "5"};
  TDsServerProcess server(options);
  // More stuck calls than the pool has threads, and more than it used to have.
  std::vector<std::unique_ptr<TRawSocket>> stuck;
  for (int i = 0; i < 9; ++i) stuck.push_back(StuckBackup(server, i));

  auto open = std::async(std::launch::async, [&] {
    TJobsClient client(server.Port(), server.User(), server.Password());
    client.Jobs.Open();  // AS_GetRecords runs on the worker pool
    return client.Jobs.RecordCount();
  });
  const bool served = open.wait_for(10s) == std::future_status::ready;
  if (!served) stuck.clear();  // lets a server that waits for them go on, so the test ends
  EXPECT_TRUE(served) << "a dataset call waited for the stuck sessions";
  EXPECT_GT(open.get(), 0);

  // The unanswered callback fails its call after the time-out; a late answer is dropped and
  // the session goes on.
  for (auto& s : stuck) {
    const TMessage reply = s->Receive(30s);
    EXPECT_NE(ErrorOf(reply).find("did not answer a callback within 5 seconds"), std::string::npos) << ErrorOf(reply);
    EXPECT_FALSE(std::get<TErrorMsg>(reply).Fatal);
  }
  if (stuck.empty()) return;
  stuck[0]->Send(TCallbackResultMsg{std::make_unique<TJSONTrue>()});
  stuck[0]->Send(TExecuteMsg{Prepare(*stuck[0], "TDSServerMethods.GetServerDateTime"), {}});
  EXPECT_TRUE(std::holds_alternative<TResultMsg>(stuck[0]->Receive()));
}

// The timer column of a loopback connection's line in /proc/net/tcp ("02": keepalive).
std::string TcpTimer(uint16_t localPort, uint16_t remotePort) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char local[16], remote[16];
  std::snprintf(local, sizeof local, ":%04X", localPort);
  std::snprintf(remote, sizeof remote, ":%04X", remotePort);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, l, r, state, queues, timer;
    fields >> slot >> l >> r >> state >> queues >> timer;
    if (l.size() > 5 && r.size() > 5 && l.substr(l.size() - 5) == local && r.substr(r.size() - 5) == remote)
      return timer.substr(0, 2);
  }
  return "<none>";
}

TEST(Overload, AFrameBegunAfterTheLoginMustEndInTimeWhileIdleSessionsStayWithKeepalive) {
  TDsServerOptions options;
  options.ExtraArgs = {"--frame-timeout", "1"};
  TDsServerProcess server(options);
  TRawSocket idle(server.Port());
  idle.Login(server.User(), server.Password());
  TRawSocket half(server.Port());
  half.Login(server.User(), server.Password());
  const std::string frame = Frame(TPrepareMsg{"TDSServerMethods.GetServerDateTime"});
  half.SendBytes(frame.substr(0, 10));

  const TMessage reply = half.Receive();
  EXPECT_NE(ErrorOf(reply).find("did not arrive whole"), std::string::npos) << ErrorOf(reply);
  EXPECT_TRUE(half.WaitClosed(10s));
  // The idle session was quiet for longer than the frame time-out and is still served.
  EXPECT_EQ(TcpTimer(server.Port(), idle.LocalPort()), "02") << "the server's side has no keepalive timer";
  idle.Send(TExecuteMsg{Prepare(idle, "TDSServerMethods.GetServerDateTime"), {}});
  EXPECT_TRUE(std::holds_alternative<TResultMsg>(idle.Receive()));
}

TEST(Overload, ConnectionsThatNeverLogInAreBoundedAndRealClientsStillGetIn) {
  TDsServerOptions options;
  options.ExtraArgs = {"--max-pending-per-address", "8", "--max-pending-logins", "32"};
  TDsServerProcess server(options);
  // One address: all but its first 8 connections are refused at once.
  std::vector<std::unique_ptr<TRawSocket>> flood;
  for (int i = 0; i < 200; ++i) flood.push_back(std::make_unique<TRawSocket>(server.Port(), "127.0.0.2"));
  EXPECT_EQ(CountClosed(flood, 10s, 192), 192u);
  EXPECT_EQ(CountClosed(flood, 200ms), 192u) << "the first 8 wait for their login";

  // Many addresses: the oldest waiting connections make room, and real clients get in.
  for (int a = 3; a < 11; ++a)
    for (int i = 0; i < 8; ++i) flood.push_back(std::make_unique<TRawSocket>(server.Port(), "127.0.0." + std::to_string(a)));
  TJobsClient client(server.Port(), server.User(), server.Password());
  EXPECT_NO_THROW(client.Jobs.Open());
  EXPECT_GE(CountClosed(flood, 10s, flood.size() - 32), flood.size() - 32) << "more than 32 wait for their login";
}

}  // namespace
}  // namespace ds::test
