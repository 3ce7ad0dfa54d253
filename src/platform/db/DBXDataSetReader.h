#pragma once

namespace ds {

class TDBXReader;
class TClientDataSet;

/// Copies rows of a DBX reader into client datasets.
class TDBXDataSetReader {
 public:
  /// Makes the reader's columns the dataset's field definitions (existing definitions must
  /// carry the same names at the same positions; further columns are added), recreates the
  /// dataset empty, copies every remaining row in order and leaves it open. The reader stays
  /// the caller's.
  static void CopyReaderToClientDataSet(TDBXReader& reader, TClientDataSet& clientDataSet);
};

}  // namespace ds
