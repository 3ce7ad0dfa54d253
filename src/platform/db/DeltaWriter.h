#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DataPacket.h"
#include "platform/db/RecordStore.h"
#include "platform/db/Variant.h"

namespace ds {

/// Writes a delta's JSON text straight into a string, value by value, with no tree in
/// between. The text is the one WriteJSON gives for DeltaToJSON's tree, byte for byte:
/// {"Changes":[{"UpdateKind":..,"Old":{..},"New":{..}},...]}. Like WriteJSON it raises
/// EConvertError for text that is not UTF-8 and for a double that is not finite.
class TDeltaWriter {
 public:
  /// Opens the delta at the end of out; the field names are checked and escaped once here.
  TDeltaWriter(const std::vector<TColumnMeta>& fields, std::string& out);
  /// Writes changes that follow others already written elsewhere (a later part of a delta
  /// written in parts): nothing is opened and the first change starts with its comma.
  enum TContinuing { kContinuing };
  TDeltaWriter(const std::vector<TColumnMeta>& fields, std::string& out, TContinuing);

  /// Opens the next change.
  void BeginChange(TUpdateKind kind);
  /// Opens the change's "Old" or "New" values.
  void BeginValues(const char* name);
  /// One field's value, in the form of the field's type.
  void Value(size_t field, const TVariant& value);
  /// One field's value read straight from a store cell (no variant for the common types).
  void Value(size_t field, const TRecordStore& store, uint32_t row);
  void EndValues() { FOut.push_back('}'); }
  void EndChange() { FOut.push_back('}'); }
  /// Closes the delta.
  void Finish() { FOut.append("]}"); }

 private:
  void Key(size_t field);
  void Text(std::string_view text);
  void Double(double value);
  void DateTime(TDateTime value);

  const std::vector<TColumnMeta>& FFields;
  std::string& FOut;
  std::vector<std::string> FKeys;  // "NAME": per field, escaped
  bool FFirstChange = true;
  bool FFirstValue = true;
};

}  // namespace ds
