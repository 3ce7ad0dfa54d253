#pragma once
#include <cstddef>
#include <string_view>

namespace ds::wire {

/// The bytes of one long message as they arrive, in memory of its own: it grows in place or
/// by remapping (a long message's bytes are not copied), received data can be read into its
/// free end, and it goes back whole when the last holder lets it go.
class TMessageBuffer {
 public:
  TMessageBuffer() = default;
  ~TMessageBuffer();
  TMessageBuffer(const TMessageBuffer&) = delete;
  TMessageBuffer& operator=(const TMessageBuffer&) = delete;

  /// Makes room for at least capacity bytes in all. Raises std::bad_alloc.
  void Reserve(size_t capacity);
  void Append(const char* data, size_t size);
  /// The free end, and how many bytes were written there.
  char* End() { return FData + FSize; }
  void Commit(size_t size) { FSize += size; }

  std::string_view View() const { return {FData, FSize}; }
  size_t Size() const { return FSize; }
  size_t Capacity() const { return FCapacity; }

 private:
  char* FData = nullptr;
  size_t FSize = 0;
  size_t FCapacity = 0;
};

}  // namespace ds::wire
