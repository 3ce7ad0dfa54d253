/*
 * Serves a block from the allocator's one fixed buffer while it fits and from the heap otherwise,
 * with a header before each block that tells Free which of the two to release.
 */
#include "platform/wire/ReaderStackAllocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace ds::wire {

void* TReaderStackAllocator::HeapBlock(void* old, size_t newSize) {
  void* block = std::realloc(old ? HeaderOf(old) : nullptr, sizeof(THeader) + newSize);
  if (!block) throw std::bad_alloc();
  THeader* header = static_cast<THeader*>(block);
  // Free reads this field, and realloc leaves it uninitialised in a new block.
  header->BufferInUse = nullptr;
  return header + 1;
}

void* TReaderStackAllocator::Realloc(void* old, size_t oldSize, size_t newSize) {
  if (old == InBuffer()) {
    if (newSize <= kBufferSize) return old;
    void* grown = HeapBlock(nullptr, newSize);
    std::memcpy(grown, old, oldSize);
    // The buffer is given up only after its bytes are copied out.
    FBufferInUse = false;
    return grown;
  }
  if (!old && newSize <= kBufferSize && !FBufferInUse) {
    FBufferInUse = true;
    new (FBuffer) THeader{&FBufferInUse};
    return InBuffer();
  }
  if (newSize == 0) {
    Free(old);
    return nullptr;
  }
  return HeapBlock(old, newSize);
}

void TReaderStackAllocator::Free(void* p) {
  if (!p) return;
  THeader* header = HeaderOf(p);
  if (header->BufferInUse) *header->BufferInUse = false;
  else std::free(header);
}

}  // namespace ds::wire
