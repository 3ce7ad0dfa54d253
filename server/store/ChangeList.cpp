/*
 * Packs changes one after another into a single byte string, with a list of offsets saying where
 * each starts. A change is a kind byte, then its old and its new cells, each group led by a count
 * and each cell by a tag. At unpacks into one cached TRowChange that is refilled for another
 * index, so a caller needing two changes at once must copy the first.
 */
#include "server/store/ChangeList.h"

#include <cstring>

#include "platform/sys/Exceptions.h"

namespace ds::server {
namespace {

// One byte per cell says what follows it.
enum TCellTag : uint8_t { kAbsent, kNull, kInt, kDouble, kText };

// Writes seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes
// 0xAC 0x02.
void PutCount(std::string& out, uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

// Leaves p just after the count. It must start on bytes PutCount wrote, since only a byte below
// 0x80 ends the loop.
uint64_t GetCount(const char*& p) {
  uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<uint8_t>(*p++);
    n |= uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) return n;
  }
}

void PutCells(std::string& out, const std::vector<std::optional<TStoreValue>>& cells) {
  PutCount(out, cells.size());
  for (const auto& cell : cells) {
    if (!cell) {
      out.push_back(static_cast<char>(kAbsent));
    } else if (const auto* i = std::get_if<int64_t>(&*cell)) {
      out.push_back(static_cast<char>(kInt));
      const auto u = static_cast<uint64_t>(*i);
      // The sign moves to the lowest bit: 0, -1, 1, -2 become 0, 1, 2, 3. Without this a negative
      // number would take ten bytes.
      PutCount(out, (u << 1) ^ (*i < 0 ? ~uint64_t{0} : 0));  // small magnitudes, few bytes
    } else if (const auto* d = std::get_if<double>(&*cell)) {
      out.push_back(static_cast<char>(kDouble));
      char bytes[sizeof(double)];
      std::memcpy(bytes, d, sizeof bytes);
      out.append(bytes, sizeof bytes);
    } else if (const auto* text = std::get_if<std::string>(&*cell)) {
      out.push_back(static_cast<char>(kText));
      PutCount(out, text->size());
      out.append(*text);
    } else {
      out.push_back(static_cast<char>(kNull));
    }
  }
}

// Unpacks into cells, reusing the room their texts already have.
void GetCells(const char*& p, std::vector<std::optional<TStoreValue>>& cells) {
  cells.resize(GetCount(p));
  for (auto& cell : cells) {
    switch (static_cast<TCellTag>(*p++)) {
      case kAbsent: cell.reset(); break;
      case kNull: cell.emplace(); break;
      case kInt: {
        const uint64_t u = GetCount(p);
        // Undoes the folding: 5 gives 2 with all bits flipped, which is -3.
        cell = static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
        break;
      }
      case kDouble: {
        double d;
        // The packed bytes may lie at any address, so they are copied rather than read through a
        // double pointer.
        std::memcpy(&d, p, sizeof d);
        p += sizeof d;
        cell = d;
        break;
      }
      case kText: {
        const size_t n = GetCount(p);
        if (auto* text = cell ? std::get_if<std::string>(&*cell) : nullptr) text->assign(p, n);
        else cell.emplace(std::in_place_type<std::string>, p, n);
        p += n;
        break;
      }
    }
  }
}

}  // namespace

TChangeList::TChangeList(const std::vector<TRowChange>& changes) {
  for (const TRowChange& change : changes) Add(change);
}

void TChangeList::Pack(const TRowChange& change) {
  FBytes.push_back(static_cast<char>(change.Kind));
  PutCells(FBytes, change.OldValues);
  PutCells(FBytes, change.NewValues);
}

void TChangeList::Add(const TRowChange& change) {
  FOffsets.push_back(FBytes.size());
  Pack(change);
}

void TChangeList::Append(const TChangeList& other) {
  // Taken before the bytes grow: with 40 bytes here, a change at 12 in other is found at 52.
  const size_t base = FBytes.size();
  FBytes.append(other.FBytes);
  FOffsets.reserve(FOffsets.size() + other.FOffsets.size());
  for (size_t offset : other.FOffsets) FOffsets.push_back(base + offset);
}

void TChangeList::Replace(size_t index, const TRowChange& change) {
  if (index >= FOffsets.size()) throw EInvalidOperation("No change " + std::to_string(index) + " to replace");
  // The new form may be longer, so it goes to the end and the offset is pointed at it; the old
  // bytes stay, no longer referred to.
  FOffsets[index] = FBytes.size();
  Pack(change);
  // The cached change may be the one just replaced, and At would return its former values.
  FCurrentIndex = SIZE_MAX;
}

const TRowChange& TChangeList::At(size_t index) const {
  if (index >= FOffsets.size()) throw EInvalidOperation("No change " + std::to_string(index));
  if (index == FCurrentIndex) return FCurrent;
  const char* p = FBytes.data() + FOffsets[index];
  FCurrent.Kind = static_cast<TUpdateKind>(*p++);
  GetCells(p, FCurrent.OldValues);
  GetCells(p, FCurrent.NewValues);
  FCurrentIndex = index;
  return FCurrent;
}

}  // namespace ds::server
