#include "server/core/ServerBudget.h"

#include <unistd.h>

#include <algorithm>

namespace ds::server {

void TServerBudget::Change(size_t before, size_t now) {
  if (now > before) {
    FUsed.fetch_add(now - before, std::memory_order_relaxed);
    return;
  }
  if (now == before) return;
  FUsed.fetch_sub(before - now, std::memory_order_relaxed);
  if (FHasWaiting.load(std::memory_order_acquire)) WakeIfRoom();
}

// Waiters wake only once a sixteenth of the budget is free, so that memory freed byte by
// byte does not wake them all again and again.
void TServerBudget::WakeIfRoom() {
  if (Used() > FMaxBytes - FMaxBytes / 16) return;
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(FMutex);
    waiting.swap(FWaiting);
    FHasWaiting.store(false, std::memory_order_release);
  }
  for (auto& resume : waiting) resume();
}

void TServerBudget::WhenRoom(std::function<void()> resume) {
  {
    std::lock_guard lock(FMutex);
    FWaiting.push_back(std::move(resume));
    FHasWaiting.store(true, std::memory_order_release);
  }
  // Memory freed between the caller's look and this registration is not missed.
  WakeIfRoom();
}

std::string TServerBudget::ReserveReaders(size_t n) {
  if (n == 0) return {};
  if (FReaders.fetch_add(n) + n > FMaxReaders) {
    FReaders.fetch_sub(n);
    return "The server has too many open readers (at most " + std::to_string(FMaxReaders) +
           "); close readers or try again later";
  }
  const size_t bytes = n * kReaderBytes;
  if (FUsed.fetch_add(bytes) + bytes > FMaxBytes) {
    FUsed.fetch_sub(bytes);
    FReaders.fetch_sub(n);
    return "The server has no memory left for another open reader now; close readers or try again later";
  }
  return {};
}

void TServerBudget::ReleaseReaders(size_t n) {
  if (n == 0) return;
  FReaders.fetch_sub(n);
  Change(n * kReaderBytes, 0);
}

size_t DefaultMaxBuffered() {
  constexpr size_t kCeiling = size_t{4} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kCeiling;
  return std::min(kCeiling, static_cast<size_t>(pages) * static_cast<size_t>(pageSize) / 4);
}

}  // namespace ds::server
