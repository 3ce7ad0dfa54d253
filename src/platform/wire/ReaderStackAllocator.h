#pragma once
#include <cstddef>

namespace ds::wire {

/// The allocator of the JSON reader's stack, where it unescapes each string: a small stack
/// in the allocator's own buffer (no heap work on the way of a call), a large one (a long
/// string) on the heap, where it grows in place and goes when the reader does. (A pool would
/// keep every size it grew through until then.)
///
/// The reader frees its stack through the static Free, without the allocator: so every
/// block starts with a header saying whose buffer it is, if any, and no state is shared
/// between allocators (each decode, on any thread, has its own).
class TReaderStackAllocator {
 public:
  static const bool kNeedFree = true;
  TReaderStackAllocator() = default;
  TReaderStackAllocator(const TReaderStackAllocator&) = delete;
  TReaderStackAllocator& operator=(const TReaderStackAllocator&) = delete;

  void* Malloc(size_t size) { return Realloc(nullptr, 0, size); }
  void* Realloc(void* old, size_t oldSize, size_t newSize);
  static void Free(void* p);

 private:
  struct alignas(std::max_align_t) THeader {
    bool* BufferInUse;  // the owner's flag for a block in its buffer; null on the heap
  };
  static constexpr size_t kBufferSize = 4 * 1024;

  static THeader* HeaderOf(void* p) { return static_cast<THeader*>(p) - 1; }
  static void* HeapBlock(void* old, size_t newSize);
  void* InBuffer() { return FBuffer + sizeof(THeader); }

  alignas(std::max_align_t) char FBuffer[sizeof(THeader) + kBufferSize];
  bool FBufferInUse = false;
};

}  // namespace ds::wire
