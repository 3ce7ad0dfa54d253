#pragma once
// A growable array of plain values kept in one block from malloc and grown with realloc:
// a large block grows in place or is moved by the kernel's page tables (no copy of what it
// holds, no second round of page faults for it), and giving back slack never copies.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ds {

template <typename T>
class TPodBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "a block of plain values only");

 public:
  TPodBuffer() = default;
  ~TPodBuffer() { std::free(FData); }
  TPodBuffer(const TPodBuffer& other) { Append(other.FData, other.FSize); }
  TPodBuffer& operator=(const TPodBuffer& other) {
    if (this != &other) {
      FSize = 0;
      Append(other.FData, other.FSize);
    }
    return *this;
  }
  TPodBuffer(TPodBuffer&& other) noexcept
      : FData(std::exchange(other.FData, nullptr)),
        FSize(std::exchange(other.FSize, 0)),
        FCapacity(std::exchange(other.FCapacity, 0)) {}
  TPodBuffer& operator=(TPodBuffer&& other) noexcept {
    std::swap(FData, other.FData);
    std::swap(FSize, other.FSize);
    std::swap(FCapacity, other.FCapacity);
    return *this;
  }

  size_t size() const { return FSize; }
  size_t capacity() const { return FCapacity; }
  bool empty() const { return FSize == 0; }
  T* data() { return FData; }
  const T* data() const { return FData; }
  T& operator[](size_t i) { return FData[i]; }
  const T& operator[](size_t i) const { return FData[i]; }

  /// Room for n values in all (exactly, when it grows).
  void reserve(size_t n) {
    if (n > FCapacity) Reallocate(n);
  }
  /// n values; new ones are value (zero), or fill.
  void resize(size_t n, T fill = T()) {
    if (n > FCapacity) Reallocate(Grown(n));
    for (size_t i = FSize; i < n; ++i) FData[i] = fill;
    FSize = n;
  }
  void push_back(T value) {
    if (FSize == FCapacity) Reallocate(Grown(FSize + 1));
    FData[FSize++] = value;
  }
  /// Appends count values.
  void Append(const T* values, size_t count) {
    if (count == 0) return;
    if (FSize + count > FCapacity) Reallocate(Grown(FSize + count));
    std::memcpy(FData + FSize, values, count * sizeof(T));
    FSize += count;
  }
  /// Gives back the room beyond the values.
  void shrink_to_fit() {
    if (FCapacity > FSize) Reallocate(FSize);
  }

 private:
  size_t Grown(size_t needed) const { return needed > 2 * FCapacity ? needed : 2 * FCapacity; }
  void Reallocate(size_t capacity) {
    if (capacity == 0) {
      std::free(FData);
      FData = nullptr;
      FCapacity = 0;
      return;
    }
    if (capacity > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* grown = std::realloc(FData, capacity * sizeof(T));
    if (!grown) throw std::bad_alloc();
    FData = static_cast<T*>(grown);
    FCapacity = capacity;
  }

  T* FData = nullptr;
  size_t FSize = 0;
  size_t FCapacity = 0;
};

/// The characters of a buffer of char.
inline std::string_view View(const TPodBuffer<char>& chars) { return {chars.data(), chars.size()}; }

}  // namespace ds
