#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/db/DataPacket.h"
#include "platform/db/Fields.h"
#include "platform/db/RecordStore.h"

namespace ds {

/// Appends the rows of a data packet to a record store, each field from the packet column
/// the map names: a whole chunk at a time where the packet has its rows in blocks (no value
/// objects between the wire's cells and the store), else row by row through the getters.
class TPacketLoader {
 public:
  /// columnOfField[i] is the packet column of field i; the fields are of those columns'
  /// kinds (the dataset has checked them).
  TPacketLoader(TRecordStore& store, const TFields& fields, const std::vector<int>& columnOfField,
                TDataPacket& packet);
  /// Appends the next rows (a block, or one row); the number appended, 0 at the end. On a
  /// failure the rows before the failing one stay, and that one as far as it was read.
  uint32_t LoadNext();

 private:
  struct TTarget {
    TField* Field;
    TFieldType Type;
    int Size;     // characters a text field holds; 0: any
    int Column;   // in the packet
    bool Ansi;    // the packet column is ANSI text
    bool Text;    // stored as text (the only cells whose storing can fail)
  };
  void LoadRow(uint32_t row);
  void LoadBlock(const wire::TRowBlock& block, size_t first, uint32_t row);
  void LoadColumn(const wire::TRowBlock& block, size_t first, uint32_t row, size_t target);
  void StoreText(uint32_t row, int field, const TTarget& target, std::string_view text);

  TRecordStore& FStore;
  TDataPacket& FPacket;
  std::vector<TTarget> FTargets;
};

}  // namespace ds
