#pragma once
#include <string>
#include <vector>

#include "platform/db/DataPacket.h"
#include "platform/db/Variant.h"
#include "platform/json/JSON.h"

namespace ds {

/// One change of a change log as it is sent to a provider.
struct TDeltaChange {
  TUpdateKind UpdateKind = TUpdateKind::ukModify;  ///< modify, insert or delete
  std::vector<TVariant> Old;  ///< original value of every field (modify, delete); empty for insert
  std::vector<TVariant> New;  ///< per field: new value, or empty variant when unchanged
};

/// A change log packed for the provider: the fields and the changes in order.
struct TDelta {
  std::vector<TColumnMeta> Fields;    ///< the dataset's fields
  std::vector<TDeltaChange> Changes;  ///< the changes, in the order they were made
};

/// The JSON form of a delta: {"Changes":[{"UpdateKind":..,"Old":{..},"New":{..}}]}.
TJSONValuePtr DeltaToJSON(const TDelta& delta);
/// A value in its JSON form for deltas and parameters (dates as "YYYY-MM-DDTHH:MM:SS.zzz").
TJSONValuePtr VariantToJSON(const TVariant& value, TFieldType type);
/// A value from its JSON form for a field of the given type; EDatabaseError on a wrong kind.
TVariant VariantFromJSON(const TJSONValue& json, TFieldType type);

}  // namespace ds
