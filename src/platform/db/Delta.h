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

/// A delta read where its changes are kept (a dataset's change log) rather than copied
/// out first: its text is written straight from there, and a change is copied out only
/// when it is asked for (a refused one, to reconcile it).
class IDeltaSource {
 public:
  virtual ~IDeltaSource() = default;
  /// The dataset's fields.
  virtual const std::vector<TColumnMeta>& Fields() const = 0;
  /// Number of changes.
  virtual size_t ChangeCount() const = 0;
  /// A copy of change index (from 0, in the order of the delta).
  virtual TDeltaChange Change(size_t index) const = 0;
  /// Appends the delta's JSON text: the text WriteJSON gives for DeltaToJSON of ToDelta().
  virtual void AppendJSON(std::string& out) const = 0;
  /// Every change copied out.
  TDelta ToDelta() const;
};

/// A delta already copied out, seen as a source (it must outlive the view).
class TDeltaView : public IDeltaSource {
 public:
  explicit TDeltaView(const TDelta& delta) : FDelta(delta) {}
  const std::vector<TColumnMeta>& Fields() const override { return FDelta.Fields; }
  size_t ChangeCount() const override { return FDelta.Changes.size(); }
  TDeltaChange Change(size_t index) const override { return FDelta.Changes.at(index); }
  void AppendJSON(std::string& out) const override;

 private:
  const TDelta& FDelta;
};

/// The JSON form of a delta: {"Changes":[{"UpdateKind":..,"Old":{..},"New":{..}}]}.
TJSONValuePtr DeltaToJSON(const TDelta& delta);
/// A value in its JSON form for deltas and parameters (dates as "YYYY-MM-DDTHH:MM:SS.zzz").
TJSONValuePtr VariantToJSON(const TVariant& value, TFieldType type);
/// A value from its JSON form for a field of the given type; EDatabaseError on a wrong kind.
TVariant VariantFromJSON(const TJSONValue& json, TFieldType type);

}  // namespace ds
