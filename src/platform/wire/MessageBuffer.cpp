#include "platform/wire/MessageBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ds::wire {

TMessageBuffer::~TMessageBuffer() { std::free(FData); }

// realloc keeps the bytes: a large block grows by remapping its pages, not by copying them.
void TMessageBuffer::Reserve(size_t capacity) {
  if (capacity <= FCapacity) return;
  void* grown = std::realloc(FData, capacity);
  if (!grown) throw std::bad_alloc();
  FData = static_cast<char*>(grown);
  FCapacity = capacity;
}

void TMessageBuffer::Append(const char* data, size_t size) {
  if (size == 0) return;
  if (FSize + size > FCapacity) Reserve(std::max(FSize + size, 2 * FCapacity));
  std::memcpy(FData + FSize, data, size);
  FSize += size;
}

}  // namespace ds::wire
