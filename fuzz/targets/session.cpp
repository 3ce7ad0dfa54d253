// A logged-in server session, driven in process: the input is a list of request payloads,
// one per line, handed to the session one after the other, as its connection would. The
// real server classes and providers run behind it on a temporary database. Calls that run
// on workers get real threads; their callbacks are answered by whatever the input sends
// next. Every reply the session sends must be a frame that decodes.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/FormatSettings.h"
#include "platform/wire/Frame.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/Scram.h"
#include "server/core/Authenticator.h"
#include "server/core/MethodRegistry.h"
#include "server/core/ServerClasses.h"
#include "server/core/ServerLog.h"
#include "server/core/Session.h"

namespace {

namespace fs = std::filesystem;
using namespace ds;
using namespace ds::server;

constexpr const char* kUser = "fuzz";
constexpr const char* kPassword = "fuzz-password";

std::string Hmac(const std::string& key, const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

// The server side of one process: a store in a temporary folder, the registry, the users.
struct TWorld {
  fs::path Folder;
  TServerLog Log{false};
  TMethodRegistry Registry;
  TServerServices Services;
  std::unique_ptr<TAuthenticator> Auth;
  std::unique_ptr<TSessionServices> SessionServices;
  std::string ClientKey;

  TWorld() {
    // In memory where there is a tmpfs: every apply commits, and a disk's sync would
    // make each input cost milliseconds.
    std::string templ = fs::is_directory("/dev/shm") ? "/dev/shm/ds-fuzz-session-XXXXXX" : "/tmp/ds-fuzz-session-XXXXXX";
    Folder = mkdtemp(templ.data());
    Services.DatabasePath = Folder / "ds.db";
    Services.BackupDir = Folder / "backups";
    Services.Now = [] { return EncodeDateTime(2026, 12, 20, 10, 30, 15, 0); };
    Services.Log = &Log;
    Services.Users = OpenUserDirectory(Services);
    const wire::TScramVerifier verifier = wire::MakeScramVerifier(kPassword, "fuzz-salt-16byte", 4096);
    Services.Users->PutUser(kUser, verifier);
    RegisterServerClasses(Registry, Services);
    Auth = std::make_unique<TAuthenticator>(Services.Users, Log);
    SessionServices = std::make_unique<TSessionServices>(TSessionServices{Registry, *Auth, Log});
    SessionServices->AuthFailureDelay = std::chrono::milliseconds(0);
    // The client key, derived once; a login then costs two HMACs.
    unsigned char salted[32];
    PKCS5_PBKDF2_HMAC(kPassword, static_cast<int>(strlen(kPassword)),
                      reinterpret_cast<const unsigned char*>(verifier.Salt.data()),
                      static_cast<int>(verifier.Salt.size()), verifier.Iterations, EVP_sha256(),
                      sizeof salted, salted);
    ClientKey = Hmac(std::string(reinterpret_cast<char*>(salted), sizeof salted), "Client Key");
  }
  ~TWorld() {
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }
};

TWorld* GWorld = nullptr;

TWorld& World() {
  // Lives for the process (inputs may leave workers' traces in it); its folder goes at exit.
  if (!GWorld) {
    GWorld = new TWorld();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(GWorld->Folder, ignored);
    });
  }
  return *GWorld;
}

// The connection side of the session: frames out, tasks on "the strand" (this thread),
// blocking calls on threads of their own.
class TFuzzOutput : public ISessionOutput {
 public:
  void Send(std::string frame) override {
    wire::TFrameDecoder decoder(wire::kMaxFrameSize, wire::kMaxMaxMessageSize);
    decoder.Append(frame);
    std::string payload;
    if (!decoder.Next(payload) || decoder.Buffered() != 0) std::abort();
    wire::TMessage reply = wire::DecodeMessage(payload);  // a reply that cannot decode is a bug
    std::lock_guard lock(FMutex);
    FLast = std::move(reply);
    ++FSent;
  }
  void CloseAfterSend() override { FClosed = true; }
  void Post(std::function<void()> task) override {
    {
      std::lock_guard lock(FMutex);
      FTasks.push_back(std::move(task));
    }
    FWake.notify_all();
  }
  void RunBlocking(std::function<void()> task) override {
    std::lock_guard lock(FMutex);
    ++FRunning;
    FThreads.emplace_back([this, task = std::move(task)] {
      task();
      {
        std::lock_guard lock(FMutex);
        --FRunning;
      }
      FWake.notify_all();
    });
  }
  void After(std::chrono::milliseconds, std::function<void()>) override {}

  // Runs posted tasks until no worker runs, or the session has sent something since
  // sentBefore (a callback request, most likely, whose answer the next input may be), or
  // it is closing.
  void Settle(const TSession& session, size_t sentBefore) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      RunTasks();
      std::unique_lock lock(FMutex);
      if (FTasks.empty() && (FRunning == 0 || FSent != sentBefore || session.Closing())) return;
      if (std::chrono::steady_clock::now() > deadline) return;
      FWake.wait_for(lock, std::chrono::milliseconds(10));
    }
  }
  void Join() {
    for (;;) {
      RunTasks();
      std::unique_lock lock(FMutex);
      if (FRunning == 0 && FTasks.empty()) break;
      FWake.wait_for(lock, std::chrono::milliseconds(10));
    }
    for (std::thread& t : FThreads) t.join();
    FThreads.clear();
    RunTasks();
  }
  size_t Sent() {
    std::lock_guard lock(FMutex);
    return FSent;
  }
  wire::TMessage TakeLast() {
    std::lock_guard lock(FMutex);
    return std::move(FLast);
  }
  bool Closed() const { return FClosed; }

 private:
  void RunTasks() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(FMutex);
        if (FTasks.empty()) return;
        task = std::move(FTasks.front());
        FTasks.pop_front();
      }
      task();
    }
  }
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FTasks;
  std::vector<std::thread> FThreads;
  int FRunning = 0;
  size_t FSent = 0;
  bool FClosed = false;
  wire::TMessage FLast;
};

std::string Payload(const wire::TMessage& message) {
  std::string out;
  wire::EncodeMessage(message, out);
  return out;
}

// The SCRAM exchange from the client's side, with the key derived once.
void LogIn(TSession& session, TFuzzOutput& output, const std::string& clientKey) {
  const std::string first = std::string("n=") + kUser + ",r=fuzznonce";
  session.OnFrame(Payload(wire::TAuthStartMsg{"n,," + first}));
  const wire::TMessage reply = output.TakeLast();
  const auto* challenge = std::get_if<wire::TAuthChallengeMsg>(&reply);
  if (!challenge) std::abort();
  const std::string serverFirst = challenge->Scram;
  const std::string nonce = serverFirst.substr(2, serverFirst.find(',') - 2);
  const std::string finalBare = "c=biws,r=" + nonce;
  const std::string authMessage = first + "," + serverFirst + "," + finalBare;
  // StoredKey is H(ClientKey); ClientSignature = HMAC(StoredKey, AuthMessage).
  unsigned char stored[32];
  EVP_Digest(clientKey.data(), clientKey.size(), stored, nullptr, EVP_sha256(), nullptr);
  std::string proof = Hmac(std::string(reinterpret_cast<char*>(stored), 32), authMessage);
  for (size_t i = 0; i < proof.size(); ++i) proof[i] = static_cast<char>(proof[i] ^ clientKey[i]);
  session.OnFrame(Payload(wire::TAuthFinishMsg{finalBare + ",p=" + wire::Base64Encode(proof)}));
  if (!session.LoggedIn()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TWorld& world = World();
  std::error_code ignored;
  fs::remove_all(world.Services.BackupDir, ignored);  // backups the input made earlier
  fs::create_directories(world.Services.BackupDir, ignored);

  TFuzzOutput output;
  {
    TSession session(*world.SessionServices, output, "fuzz");
    session.Start();
    LogIn(session, output, world.ClientKey);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at < input.size() && !session.Closing()) {
      size_t end = input.find('\n', at);
      if (end == std::string_view::npos) end = input.size();
      const std::string_view line = input.substr(at, end - at);
      at = end + 1;
      if (line.empty() || line.size() > wire::kMaxFrameSize) continue;
      const size_t sent = output.Sent();
      session.OnFrame(line);
      output.Settle(session, sent);
    }
    session.OnClosed();
    output.Join();
  }
  return 0;
}
