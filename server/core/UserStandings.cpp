#include "server/core/UserStandings.h"

namespace ds::server {

namespace {
// After a failed read or a lost signal, the next try comes this much later.
constexpr std::chrono::milliseconds kRetry{1000};
}  // namespace

TUserStandings::TUserStandings(std::shared_ptr<IUserStandingSource> source, TServerLog& log)
    : FSource(std::move(source)), FLog(log) {
  FWatcher = std::thread([this] { Watch(); });
}

TUserStandings::~TUserStandings() {
  {
    std::lock_guard lock(FMutex);
    FStop = true;
  }
  FStopped.notify_all();
  FSource->Wake();
  FWatcher.join();
}

void TUserStandings::Update(const std::string& user, TKnownStanding& known) const {
  if (FVersion.load(std::memory_order_acquire) <= known.Version) return;
  std::shared_ptr<const TStandingSnapshot> snapshot;
  {
    std::lock_guard lock(FMutex);
    snapshot = FSnapshot;
  }
  if (!snapshot || snapshot->Version <= known.Version) return;
  const auto found = snapshot->Users.find(user);
  known.Version = snapshot->Version;
  known.Standing = found == snapshot->Users.end() ? std::nullopt : std::optional<TUserStanding>(found->second);
}

void TUserStandings::Confirm(const std::string& user, TKnownStanding& known) {
  const std::optional<int64_t> now = FSource->LocalVersion();
  if (now && *now > Version()) Publish(FSource->ReadStandings());
  Update(user, known);
}

void TUserStandings::Publish(TStandingSnapshot snapshot) {
  std::lock_guard lock(FMutex);
  // The count moves in the same transaction as every change: one count, one content.
  if (FSnapshot && snapshot.Version <= FSnapshot->Version) return;
  FSnapshot = std::make_shared<const TStandingSnapshot>(std::move(snapshot));
  FVersion.store(FSnapshot->Version, std::memory_order_release);
}

void TUserStandings::Pause(std::chrono::milliseconds time) {
  std::unique_lock lock(FMutex);
  FStopped.wait_for(lock, time, [this] { return FStop; });
}

void TUserStandings::Watch() {
  bool failing = false;
  auto stopping = [this] {
    std::lock_guard lock(FMutex);
    return FStop;
  };
  while (!stopping()) {
    try {
      // Read before waiting: what changed while no signal could be heard is seen now.
      Publish(FSource->ReadStandings());
      FSource->Acknowledge(Version());
      if (failing) FLog.Info("the users' roles and locks are read from the store again");
      failing = false;
      while (!stopping()) {
        FSource->WaitForChange(kRecheck);
        const std::optional<int64_t> now = FSource->LocalVersion();
        if (now && *now <= Version()) continue;
        Publish(FSource->ReadStandings());
        FSource->Acknowledge(Version());
      }
    } catch (const std::exception& e) {
      // Sessions go on with what was read last; nobody waits for the store here.
      if (!failing)
        FLog.WarnLimited("standings", std::string("the users' roles and locks cannot be read: ") + e.what());
      failing = true;
      Pause(kRetry);
    }
  }
}

}  // namespace ds::server
