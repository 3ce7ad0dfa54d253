#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace ds::server {

/// A counter that many threads add to often (bytes of every read and write): each thread
/// adds to a slot of its own cache line, so the I/O threads never fight over one line.
class TShardedCounter {
 public:
  void Add(uint64_t n) { FSlots[Slot()].Value.fetch_add(n, std::memory_order_relaxed); }
  /// The sum of every slot (exact once the adding threads stopped; else a recent value).
  uint64_t Value() const {
    uint64_t sum = 0;
    for (const auto& slot : FSlots) sum += slot.Value.load(std::memory_order_relaxed);
    return sum;
  }

 private:
  static constexpr size_t kSlots = 16;
  struct alignas(64) TSlot {
    std::atomic<uint64_t> Value{0};
  };
  static size_t Slot() {
    thread_local const size_t slot = std::hash<std::thread::id>{}(std::this_thread::get_id()) % kSlots;
    return slot;
  }
  std::array<TSlot, kSlots> FSlots;
};

}  // namespace ds::server
