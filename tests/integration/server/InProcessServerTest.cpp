// The server core with test methods registered directly, served in this process.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "DeafClient.h"
#include "ServerTestClient.h"
#include "TestThread.h"
#include "WireSession.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"
#include "server/core/InMemoryUserDirectory.h"
#include "server/core/Server.h"

using namespace ds;
using namespace ds::wire;
using namespace ds::server;
using namespace ds::test;

namespace {

using P = TParamDirection;
using T = TDataType;

// Used both by TTest.Rows and by the test that compares the columns received, so a change here
// reaches both sides.
std::vector<TColumnDesc> RowColumns() {
  return {{"ID", T::Int32, 0, true, pfInKey}, {"NAME", T::WideString, 20, false, 0}};
}

// What the hanging method saw when its client went away.
struct TVanishProbe {
  // A promise takes one value only, so one hanging call per test can report through it; each test
  // gets a new probe with its fixture.
  std::promise<std::string> Seen;
};

// Clients prepare these as "TTest.Add" and so on. An ordinal is the position in the parameter
// list, counting outputs and the return value, so reordering a list changes the numbers used in
// the method bodies and in the tests.
void RegisterTestMethods(TMethodRegistry& r, std::shared_ptr<TVanishProbe> probe) {
  r.Register("TTest", "Add", {{"A", T::Int32, P::In}, {"B", T::Int32, P::In}, {"ReturnValue", T::Int32, P::Return}},
             [](TMethodContext& c) { c.SetResult(TWireValue::Int32(c.Input(0).AsInt32() + c.Input(1).AsInt32())); });
  r.Register("TTest", "Echo",
             {{"S", T::WideString, P::In}, {"Note", T::WideString, P::Out}, {"N", T::Int32, P::InOut},
              {"ReturnValue", T::WideString, P::Return}},
             [](TMethodContext& c) {
               const TWireValue& s = c.Input(0);
               // The null branch answers with the user name, which also shows that the method sees
               // who is logged in: "null from u" for user u.
               c.SetOutput(1, TWireValue::WideString(s.IsNull() ? "null from " + c.UserName() : "got " + s.AsString()));
               // A null becomes -1 and any other number goes up by one, so 41 comes back as 42 and
               // the test can tell a missing input from a zero.
               c.SetOutput(2, TWireValue::Int32(c.Input(2).IsNull() ? -1 : c.Input(2).AsInt32() + 1));
               c.SetResult(s);
             });
  r.Register("TTest", "Fail", {}, [](TMethodContext&) { throw EDatabaseError("Record not found"); });
  // Leaves its return value unset on purpose, to show what the client receives then.
  r.Register("TTest", "NoResult", {{"ReturnValue", T::DateTime, P::Return}}, [](TMethodContext&) {});
  r.Register("TTest", "Rows", {{"Count", T::Int32, P::In}, {"ReturnValue", T::Reader, P::Return}},
             [](TMethodContext& c) {
               // The rows are all built here at once; cutting them into chunks is left to the
               // server, which reads them from the row source.
               std::vector<TWireRow> rows;
               for (int i = 0; i < c.Input(0).AsInt32(); ++i)
                 rows.push_back({TWireValue::Int32(i), TWireValue::WideString("row " + std::to_string(i))});
               c.SetReaderResult(std::make_unique<TVectorRowSource>(RowColumns(), std::move(rows)));
             });
  // Returns 1 << 20 = 1048576 bytes, large enough for a few unread answers to fill the socket
  // buffers.
  r.Register("TTest", "Big", {{"ReturnValue", T::WideString, P::Return}},
             [](TMethodContext& c) { c.SetResult(TWireValue::WideString(std::string(1 << 20, 'b'))); });
  r.Register("TTest", "Counter", {{"ReturnValue", T::Int32, P::Return}}, [](TMethodContext& c) {
    auto shared = c.Shared().GetOrCreate<std::atomic<int>>("counter");
    auto mine = c.Session().GetOrCreate<std::atomic<int>>("counter");
    ++*shared;
    ++*mine;
    // Packs both counts into one number: the third call overall, being the first of its session,
    // gives 3 * 1000 + 1 = 3001. The parts stay apart while a session makes fewer than 1000 calls.
    c.SetResult(TWireValue::Int32(*shared * 1000 + *mine));
  });
  r.Register("TTest", "Notify",
             {{"cb", T::Callback, P::In}, {"Text", T::WideString, P::In}, {"ReturnValue", T::WideString, P::Return}},
             [](TMethodContext& c) {
               TJSONObject arg;
               arg.AddPair("step", c.Input(1).AsString());
               // This call stands outside the try block, so an error answered to the first
               // callback fails the whole method; only the second one's error is caught and made
               // part of the result.
               const TJSONValuePtr first = c.Callback(0).Invoke(arg);
               std::string failure;
               try {
                 c.Callback(0).Invoke(TJSONObject());
               } catch (const EDSCallbackError& e) {
                 failure = e.ClientClassName() + ":" + e.Message();
               }
               // The result is the first answer, a bar, then the error of the second callback.
               // When the second is answered normally, nothing follows the bar.
               c.SetResult(TWireValue::WideString(first->ToString() + "|" + failure));
             });
  r.Register("TTest", "Hang", {{"cb", T::Callback, P::In}}, [probe](TMethodContext& c) {
    try {
      // The loop has no exit of its own: the method ends only when Invoke throws, as it does once
      // the client is gone.
      for (;;) c.Callback(0).Invoke(TJSONTrue());
    } catch (const Exception& e) {
      probe->Seen.set_value(std::string(e.ClassName()) + ":" + e.Message());
      // Thrown on after reporting, so the server still sees the call fail as it would without the
      // probe.
      throw;
    }
  });
}

class InProcessServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FUsers->PutUser("u", MakeScramVerifier("p"));
    // Users and methods are put in place before Serve, because the server is built from them and
    // its thread starts at once.
    RegisterTestMethods(FRegistry, FProbe);
    Serve(std::chrono::seconds(60));
  }
  void TearDown() override { StopServing(); }
  // Starts a server with this login time-out (the one running before is stopped).
  void Serve(std::chrono::milliseconds loginTimeout, size_t maxReaders = 4096) {
    StopServing();
    TServerConfig config;
    // Port 0 lets the system choose a free one, so tests can run side by side; clients ask
    // FServer->Port() for the real number.
    config.Port = 0;
    config.Threads = 2;
    // Kept short so that a refused login doesn't slow the tests down.
    config.AuthFailureDelay = std::chrono::milliseconds(20);
    config.LoginTimeout = loginTimeout;
    config.MaxReaders = maxReaders;
    FServer = std::make_unique<TServer>(config, FRegistry, FUsers, FLog);
    // FServer has to be set before the thread starts, as the thread uses it through this. Tests
    // connect right after Serve returns, without waiting for Run to begin.
    FThread.emplace([this] { FServer->Run(); });
  }
  void StopServing() {
    // Nothing runs yet when SetUp first calls Serve, so there is nothing to stop then.
    if (!FServer) return;
    // The order matters: Stop makes Run return, Join waits until it has, and only then is the
    // server destroyed. Resetting FServer earlier would pull it from under the running thread.
    FServer->Stop();
    FThread->Join();
    FThread.reset();
    FServer.reset();
  }
  std::unique_ptr<TClientTransport> Login() { return ConnectAndLogin(FServer->Port(), "u", "p"); }

  std::shared_ptr<TInMemoryUserDirectory> FUsers = std::make_shared<TInMemoryUserDirectory>();
  std::shared_ptr<TVanishProbe> FProbe = std::make_shared<TVanishProbe>();
  TMethodRegistry FRegistry;
  TServerLog FLog;
  // Declared after the users, the registry and the log it is built from, so it is destroyed before
  // them.
  std::unique_ptr<TServer> FServer;
  std::optional<TTestThread> FThread;
};

TEST_F(InProcessServerTest, PrepareListsParametersThenExecuteReturnsOutputs) {
  auto t = Login();
  const TPreparedMsg p = Prepare(*t, "TTest.Echo");
  ASSERT_EQ(p.Params.size(), 4u);
  EXPECT_EQ(p.Params[2], (TParamDesc{"N", T::Int32, P::InOut, 2}));
  EXPECT_EQ(p.Params[3], (TParamDesc{"ReturnValue", T::WideString, P::Return, 3}));

  // Only ordinals 0 and 2 are sent. Ordinal 1 is a pure output and 3 the return value, and neither
  // accepts a value from the client.
  TMessage m = Execute(*t, p.Command, {Arg(0, TWireValue::WideString("hi")), Arg(2, TWireValue::Int32(41))});
  auto& result = std::get<TResultMsg>(m);
  ASSERT_EQ(result.Values.size(), 3u);  // out, inout and return; never the input
  // The values come in ordinal order without the input, so index 0 holds ordinal 1, index 1
  // ordinal 2 and index 2 the return value.
  EXPECT_EQ(result.Values[0].Ordinal, 1);
  EXPECT_EQ(result.Values[0].Value.AsString(), "got hi");
  EXPECT_EQ(result.Values[1].Value.AsInt32(), 42);
  EXPECT_EQ(result.Values[2].Value.AsString(), "hi");

  // Inputs not written arrive as nulls of their type; the command is reused.
  m = Execute(*t, p.Command);
  // A new reference is taken because m has been overwritten, and the one named result pointed into
  // its old content.
  auto& again = std::get<TResultMsg>(m);
  EXPECT_EQ(again.Values[0].Value.AsString(), "null from u");
  EXPECT_EQ(again.Values[1].Value.AsInt32(), -1);
  EXPECT_TRUE(again.Values[2].Value.IsNull());
  EXPECT_EQ(again.Values[2].Value.Type(), T::WideString);

  // A result nobody set is a null that keeps the declared type.
  m = Execute(*t, Prepare(*t, "TTest.NoResult").Command);
  const auto& none = std::get<TResultMsg>(m).Values.at(0).Value;
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(none.Type(), T::DateTime);
}

TEST_F(InProcessServerTest, MethodFailureIsReportedAndTheSessionGoesOn) {
  auto t = Login();
  TMessage m = Execute(*t, Prepare(*t, "TTest.Fail").Command);
  const auto& e = std::get<TErrorMsg>(m);
  EXPECT_EQ(e.ClassName, "EDatabaseError");
  EXPECT_EQ(e.Message, "Record not found");
  EXPECT_FALSE(e.Fatal);
  // Runs on the same connection as the failed call, which is what shows that a method's exception
  // is not fatal to the session.
  m = Execute(*t, Prepare(*t, "TTest.Add").Command, {Arg(0, TWireValue::Int32(2)), Arg(1, TWireValue::Int32(3))});
  EXPECT_EQ(std::get<TResultMsg>(m).Values.at(0).Value.AsInt32(), 5);
}

TEST_F(InProcessServerTest, ProtocolViolationsCloseTheSession) {
  struct TCase {
    const char* Name;
    // Gets the id of a prepared TTest.Add, for the cases that need a valid command to misuse. Its
    // ordinals 0 and 1 are inputs and 2 is the return value, so 2 is refused as no input and 9 as
    // not existing.
    std::function<void(TClientTransport&, int64_t addCommand)> Send;
    const char* Expected;
  };
  // Each case breaks one rule in an otherwise good session. The ids 999 and 77 were never handed
  // out by the server. The bad JSON is a complete frame, 4 length bytes and the 5 of "{oops",
  // hence the count of 9; only its content is wrong.
  const std::vector<TCase> cases = {
      {"unknown method", [](TClientTransport& t, int64_t) { t.Send(TPrepareMsg{"TTest.Nope"}); }, "not found"},
      {"other command type",
       [](TClientTransport& t, int64_t) { t.Send(TPrepareMsg{"TTest.Add", "DataServer.SQL"}); },
       "Unknown command type 'DataServer.SQL'"},
      {"unknown command", [](TClientTransport& t, int64_t) { t.Send(TExecuteMsg{999, {}}); }, "Unknown command"},
      {"wrong type",
       [](TClientTransport& t, int64_t cmd) { t.Send(TExecuteMsg{cmd, {Arg(0, TWireValue::Int64(1))}}); },
       "is of type int32, not int64"},
      {"value for the return",
       [](TClientTransport& t, int64_t cmd) { t.Send(TExecuteMsg{cmd, {Arg(2, TWireValue::Int32(1))}}); },
       "no input"},
      {"ordinal out of range",
       [](TClientTransport& t, int64_t cmd) { t.Send(TExecuteMsg{cmd, {Arg(9, TWireValue::Int32(1))}}); },
       "no parameter at ordinal"},
      {"same input twice",
       [](TClientTransport& t, int64_t cmd) {
         t.Send(TExecuteMsg{cmd, {Arg(0, TWireValue::Int32(1)), Arg(0, TWireValue::Int32(2))}});
       },
       "given twice"},
      {"unknown reader", [](TClientTransport& t, int64_t) { t.Send(TFetchMsg{77}); }, "Unknown reader"},
      {"server message sent by the client", [](TClientTransport& t, int64_t) { t.Send(TOkMsg{}); }, "not a request"},
      {"callback answer when none is due",
       [](TClientTransport& t, int64_t) { t.Send(TCallbackResultMsg{std::make_unique<TJSONTrue>()}); },
       "none is due"},
      {"second login", [](TClientTransport& t, int64_t) { t.Send(TAuthStartMsg{"n,,n=u,r=abc"}); }, "Already logged in"},
      {"bad JSON", [](TClientTransport& t, int64_t) { t.SendRaw(std::string("\0\0\0\x05{oops", 9)); }, "invalid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto t = Login();
    // Preparing first also shows that the session worked up to the violation, so the close that
    // follows can't come from the login.
    const int64_t add = Prepare(*t, "TTest.Add").Command;
    c.Send(*t, add);
    ExpectFatalThenClosed(*t, c.Expected);
  }
  // The server still serves.
  auto t = Login();
  EXPECT_TRUE(std::holds_alternative<TResultMsg>(Execute(*t, Prepare(*t, "TTest.Add").Command, {Arg(0, TWireValue::Int32(1)), Arg(1, TWireValue::Int32(1))})));
}

TEST_F(InProcessServerTest, ReaderRowsComeInBoundedChunks) {
  auto t = Login();
  const int64_t cmd = Prepare(*t, "TTest.Rows").Command;
  // Two full chunks and 500 rows more: the first chunk comes with the result, one fetch brings the
  // second and another the last 500 with Eof set. That is why exactly 2 fetches are expected
  // below.
  const int total = static_cast<int>(kChunkMaxRows) * 2 + 500;
  TMessage m = Execute(*t, cmd, {Arg(0, TWireValue::Int32(total))});
  const auto reader = std::get<TResultMsg>(m).Values.at(0).Value.AsReader();
  EXPECT_EQ(reader->Columns, RowColumns());
  ASSERT_FALSE(reader->Eof);
  ASSERT_GT(reader->Id, 0);
  std::vector<TWireRow> rows = reader->Rows;
  EXPECT_EQ(rows.size(), kChunkMaxRows);
  bool eof = false;
  int fetches = 0;
  while (!eof) {
    t->Send(TFetchMsg{reader->Id});
    TMessage next = t->Receive();
    auto& chunk = std::get<TRowsMsg>(next);
    EXPECT_LE(chunk.Rows.size(), kChunkMaxRows);
    // A fetched chunk is matched to the columns kept from the first reply before its values are
    // read as numbers and strings.
    TypeRows(reader->Columns, chunk.Rows);
    rows.insert(rows.end(), chunk.Rows.begin(), chunk.Rows.end());
    eof = chunk.Eof;
    ++fetches;
  }
  EXPECT_EQ(fetches, 2);
  ASSERT_EQ(rows.size(), static_cast<size_t>(total));
  // A step of 777 samples rows from the whole range, which is enough to catch a chunk lost,
  // repeated or out of order.
  for (int i = 0; i < total; i += 777) {
    EXPECT_EQ(rows[i][0].AsInt32(), i);
    EXPECT_EQ(rows[i][1].AsString(), "row " + std::to_string(i));
  }
  // Exhausted: the server closed it; closing again is harmless, fetching is not.
  t->Send(TCloseReaderMsg{reader->Id});
  EXPECT_TRUE(std::holds_alternative<TOkMsg>(t->Receive()));

  // A small result is whole in the first chunk and opens nothing.
  m = Execute(*t, cmd, {Arg(0, TWireValue::Int32(3))});
  const auto small = std::get<TResultMsg>(m).Values.at(0).Value.AsReader();
  EXPECT_TRUE(small->Eof);
  // Id 0 stands for no open reader: there is nothing to fetch or close.
  EXPECT_EQ(small->Id, 0);
  EXPECT_EQ(small->Rows.size(), 3u);

  // Must stay the last step, since fetching from a closed reader ends the session, unlike closing
  // it twice.
  t->Send(TFetchMsg{reader->Id});
  ExpectFatalThenClosed(*t, "Unknown reader");
}

TEST_F(InProcessServerTest, OpenReadersAreLimitedPerSession) {
  auto t = Login();
  const int64_t cmd = Prepare(*t, "TTest.Rows").Command;
  // One row more than a chunk holds is the smallest result that leaves a reader open after the
  // first reply.
  const int big = static_cast<int>(kChunkMaxRows) + 1;
  std::vector<int64_t> ids;
  for (size_t i = 0; i < kMaxOpenReaders; ++i) {
    TMessage m = Execute(*t, cmd, {Arg(0, TWireValue::Int32(big))});
    ids.push_back(std::get<TResultMsg>(m).Values.at(0).Value.AsReader()->Id);
  }
  TMessage refused = Execute(*t, cmd, {Arg(0, TWireValue::Int32(big))});
  const auto& e = std::get<TErrorMsg>(refused);
  // Going over the limit fails this one call only. The same session then closes a reader and must
  // be able to open another in its place.
  EXPECT_FALSE(e.Fatal);
  EXPECT_NE(e.Message.find("Too many open readers"), std::string::npos);
  t->Send(TCloseReaderMsg{ids[0]});
  EXPECT_TRUE(std::holds_alternative<TOkMsg>(t->Receive()));
  EXPECT_TRUE(std::holds_alternative<TResultMsg>(Execute(*t, cmd, {Arg(0, TWireValue::Int32(big))})));
}

TEST_F(InProcessServerTest, OpenReadersAreLimitedAcrossSessions) {
  // Replaces the server from SetUp by one that allows 3 open readers in total, so the limit is
  // reached with few calls.
  Serve(std::chrono::seconds(60), 3);
  auto a = Login(), b = Login();
  const int64_t ca = Prepare(*a, "TTest.Rows").Command, cb = Prepare(*b, "TTest.Rows").Command;
  const auto open = [](TClientTransport& t, int64_t cmd, int rows) {
    return Execute(t, cmd, {Arg(0, TWireValue::Int32(rows))});
  };
  const int big = static_cast<int>(kChunkMaxRows) + 1;
  const int64_t first = std::get<TResultMsg>(open(*a, ca, big)).Values.at(0).Value.AsReader()->Id;
  ASSERT_TRUE(std::holds_alternative<TResultMsg>(open(*a, ca, big)));
  // Readers whole in their first chunk leave nothing counted.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(std::holds_alternative<TResultMsg>(open(*b, cb, 3)));
  ASSERT_TRUE(std::holds_alternative<TResultMsg>(open(*b, cb, big)));
  // Session a holds two readers and b one, which makes 3, so b is refused although it has only one
  // itself.
  const TMessage refused = open(*b, cb, big);
  ASSERT_TRUE(std::holds_alternative<TErrorMsg>(refused));
  EXPECT_FALSE(std::get<TErrorMsg>(refused).Fatal);
  EXPECT_NE(std::get<TErrorMsg>(refused).Message.find("too many open readers (at most 3)"), std::string::npos)
      << std::get<TErrorMsg>(refused).Message;
  // A reader closed, or a session gone, gives its place back.
  a->Send(TCloseReaderMsg{first});
  EXPECT_TRUE(std::holds_alternative<TOkMsg>(a->Receive()));
  EXPECT_TRUE(std::holds_alternative<TResultMsg>(open(*b, cb, big)));
  a.reset();
  // The server learns of the lost connection in its own time, so the request is repeated every 20
  // ms until it succeeds. The deadline of 10 seconds turns a place never given back into a failure
  // instead of an endless loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  TMessage again = open(*b, cb, big);
  while (!std::holds_alternative<TResultMsg>(again) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    again = open(*b, cb, big);
  }
  EXPECT_TRUE(std::holds_alternative<TResultMsg>(again)) << "the closed session's reader still counts";
}

TEST_F(InProcessServerTest, CallbacksAreAnsweredOneAtATimeDuringTheCall) {
  auto t = Login();
  const int64_t cmd = Prepare(*t, "TTest.Notify").Command;
  TMessage m = Execute(*t, cmd, {Arg(0, TWireValue::Callback(1)), Arg(1, TWireValue::WideString("started"))});
  auto& first = std::get<TCallbackMsg>(m);
  // The callback names the command and the ordinal of the parameter it belongs to, here the first
  // one, so a client can find the function to call.
  EXPECT_EQ(first.Command, cmd);
  EXPECT_EQ(first.Ordinal, 0);
  EXPECT_EQ(first.Kind, TCallbackKind::Json);
  EXPECT_EQ(first.Arg->ToString(), "{\"step\":\"started\"}");
  t->Send(TCallbackResultMsg{std::make_unique<TJSONTrue>()});

  m = t->Receive();
  ASSERT_TRUE(std::holds_alternative<TCallbackMsg>(m));
  EXPECT_EQ(std::get<TCallbackMsg>(m).Arg->ToString(), "{}");
  t->Send(TCallbackErrorMsg{"EAbstractError", "Abstract error"});

  m = t->Receive();
  // "true" is the answer to the first callback; the rest is the class and message sent for the
  // second, joined by the method.
  EXPECT_EQ(std::get<TResultMsg>(m).Values.at(0).Value.AsString(), "true|EAbstractError:Abstract error");
}

TEST_F(InProcessServerTest, RequestDuringACallWaitsForItsEnd) {
  auto t = Login();
  const int64_t cmd = Prepare(*t, "TTest.Notify").Command;
  TMessage m = Execute(*t, cmd, {Arg(0, TWireValue::Callback(1)), Arg(1, TWireValue::WideString("x"))});
  ASSERT_TRUE(std::holds_alternative<TCallbackMsg>(m));
  // Sent while the server waits for a callback's answer. It has to be set aside, neither taken as
  // that answer nor refused.
  t->Send(TPrepareMsg{"TTest.Add"});
  // The callbacks are still answered, then the call's result comes before the prepare's.
  t->Send(TCallbackResultMsg{std::make_unique<TJSONTrue>()});
  ASSERT_TRUE(std::holds_alternative<TCallbackMsg>(t->Receive()));
  t->Send(TCallbackResultMsg{std::make_unique<TJSONTrue>()});
  m = t->Receive();
  ASSERT_TRUE(std::holds_alternative<TResultMsg>(m));
  // The command id ties this result to the call that was running, so the prepare sent in between
  // has not overtaken it.
  EXPECT_EQ(std::get<TResultMsg>(m).Command, cmd);
  EXPECT_TRUE(std::holds_alternative<TPreparedMsg>(t->Receive()));
}

TEST_F(InProcessServerTest, ClientVanishingMidCallEndsTheCallAndNothingElse) {
  // Logged in before the other client vanishes, to show that a session already open is untouched
  // by it.
  auto other = Login();
  {
    auto t = Login();
    TMessage m = Execute(*t, Prepare(*t, "TTest.Hang").Command, {Arg(0, TWireValue::Callback(1))});
    ASSERT_TRUE(std::holds_alternative<TCallbackMsg>(m));
    t->Close();  // gone without an answer
  }
  auto seen = FProbe->Seen.get_future();
  // The wait is bounded so that a method still hanging fails the test here, where get() alone
  // would block for good. It doesn't matter if the value was set before the future was taken.
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(seen.get(), "EDSTransportError:Connection lost");
  EXPECT_TRUE(std::holds_alternative<TResultMsg>(Execute(*other, Prepare(*other, "TTest.Add").Command, {Arg(0, TWireValue::Int32(1)), Arg(1, TWireValue::Int32(1))})));
}

TEST_F(InProcessServerTest, SharedObjectsAreSharedAndSessionObjectsAreNot) {
  auto a = Login();
  auto b = Login();
  const int64_t ca = Prepare(*a, "TTest.Counter").Command;
  const int64_t cb = Prepare(*b, "TTest.Counter").Command;
  auto value = [](TMessage m) { return std::get<TResultMsg>(m).Values.at(0).Value.AsInt32(); };
  // First call overall and first of session a: 1 * 1000 + 1. After a second one, session b finds
  // the shared count at 2 and raises it to 3, while its own starts from 1.
  EXPECT_EQ(value(Execute(*a, ca)), 1001);
  EXPECT_EQ(value(Execute(*a, ca)), 2002);
  EXPECT_EQ(value(Execute(*b, cb)), 3001);
}

TEST_F(InProcessServerTest, ManySessionsAtOnceEachInOrder) {
  std::vector<TTestThread> clients;
  // Atomic because eight threads add to it. It is compared only after all of them have been
  // joined.
  std::atomic<int> good{0};
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&, c] {
      auto t = ConnectAndLogin(FServer->Port(), "u", "p");
      const int64_t cmd = Prepare(*t, "TTest.Add").Command;
      // Pipelined: all requests first, then the answers, which must come in order.
      for (int i = 0; i < 50; ++i) t->Send(TExecuteMsg{cmd, {Arg(0, TWireValue::Int32(c)), Arg(1, TWireValue::Int32(i))}});
      for (int i = 0; i < 50; ++i) {
        TMessage m = t->Receive();
        // Each answer carries its place in the sequence: client 3 expects 13 for request 10. An
        // answer out of order, or one meant for another request, gives a different sum and is not
        // counted.
        if (std::get<TResultMsg>(m).Values.at(0).Value.AsInt32() == c + i) ++good;
      }
    });
  JoinAll(clients);
  EXPECT_EQ(good, 8 * 50);
}

// Replies bigger than the socket takes at once go out in parts, behind or ahead of small
// ones: every reply still arrives whole and in the order of the requests.
TEST_F(InProcessServerTest, PipelinedRepliesOfAnySizeArriveWholeAndInOrder) {
  // A small receive window, and more than the kernel buffers: the big replies cannot leave
  // the server in one write.
  TDeafClient slow(FServer->Port(), "u", "p");
  const auto prepare = [&slow](const std::string& text) {
    slow.Send(TPrepareMsg{text});
    return std::get<TPreparedMsg>(slow.Receive()).Command;
  };
  const int64_t big = prepare("TTest.Big"), add = prepare("TTest.Add");
  std::string requests;
  constexpr int kRounds = 8;  // MiB
  for (int i = 0; i < kRounds; ++i) {
    // Big and small requests alternate in one buffer, so each small reply has a big one ahead of
    // it and must wait until that has gone out whole.
    EncodeMessageFrame(TExecuteMsg{big, {}}, requests);
    EncodeMessageFrame(TExecuteMsg{add, {Arg(0, TWireValue::Int32(i)), Arg(1, TWireValue::Int32(1))}}, requests);
  }
  // Everything is sent before a single reply is read, which lets the replies pile up on the
  // server's side.
  ASSERT_TRUE(slow.SendBytes(requests, std::chrono::seconds(30)));
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    const TResultMsg large = std::get<TResultMsg>(slow.Receive());
    EXPECT_EQ(large.Values.at(0).Value.AsString(), std::string(1 << 20, 'b'));
    const TResultMsg small = std::get<TResultMsg>(slow.Receive());
    // The sum differs in each round, so a small reply that belongs to another round is noticed.
    EXPECT_EQ(small.Values.at(0).Value.AsInt32(), i + 1);
  }
}

TEST_F(InProcessServerTest, ClientThatStopsReadingIsDropped) {
  TDeafClient deaf(FServer->Port(), "u", "p");
  deaf.Send(TPrepareMsg{"TTest.Big"});
  const int64_t cmd = std::get<TPreparedMsg>(deaf.Receive()).Command;
  // 100 answers of 1 MiB each would be far above the output bound.
  std::string requests;
  for (int i = 0; i < 100; ++i) EncodeMessageFrame(TExecuteMsg{cmd, {}}, requests);
  // None of the answers is read from here on, so they can only collect in the socket buffers and
  // then in the server.
  ASSERT_TRUE(deaf.SendBytes(requests, std::chrono::seconds(30)));
  std::string one;
  EncodeMessageFrame(TExecuteMsg{cmd, {}}, one);
  EXPECT_TRUE(deaf.SendUntilDropped(one, std::chrono::seconds(60)));
  auto other = Login();
  EXPECT_TRUE(std::holds_alternative<TResultMsg>(Execute(*other, Prepare(*other, "TTest.Add").Command, {Arg(0, TWireValue::Int32(1)), Arg(1, TWireValue::Int32(1))})));
}

TEST_F(InProcessServerTest, LoginMustFinishInTime) {
  // Long enough for the three connections below to be set up, short enough to wait for.
  Serve(std::chrono::seconds(5));
  // Logged in before the others connect: its time-out, were it kept, would come first.
  auto t = Login();
  auto idle = ConnectRaw(FServer->Port());
  auto halfway = ConnectRaw(FServer->Port());
  // Stops after the challenge, so one client times out having sent nothing and the other in the
  // middle of the exchange. The limit covers the whole login, not just the first message.
  halfway->Send(TAuthStartMsg{"n,,n=u,r=abcdefgh"});
  EXPECT_TRUE(std::holds_alternative<TAuthChallengeMsg>(halfway->Receive()));
  ExpectFatalThenClosed(*idle, "Login timed out");
  ExpectFatalThenClosed(*halfway, "Login timed out");
  // The finished login is not timed out.
  EXPECT_TRUE(std::holds_alternative<TResultMsg>(
      Execute(*t, Prepare(*t, "TTest.Add").Command, {Arg(0, TWireValue::Int32(1)), Arg(1, TWireValue::Int32(1))})));
}

TEST_F(InProcessServerTest, ByeIsAnsweredThenTheServerCloses) {
  auto t = Login();
  t->Send(TByeMsg{});
  EXPECT_TRUE(std::holds_alternative<TOkMsg>(t->Receive()));
  // The ok has to be read first: the close comes after the answer and must not cut it off.
  EXPECT_THROW(t->ReceivePayload(), EDSTransportError);
}

}  // namespace
