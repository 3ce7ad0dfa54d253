#pragma once
#include <string>
#include <string_view>

#include "platform/db/FieldType.h"
#include "platform/db/Variant.h"

namespace ds {

class TDataSet;

/// One column of a dataset as seen at its current record. Values live in the dataset;
/// the field reads and writes them through it.
class TField {
 public:
  /// A field of the given type; size is the character count of string fields.
  explicit TField(TFieldType dataType, int size = 0);
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  /// The name of the column this field shows.
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string name) { FFieldName = std::move(name); }
  /// The title in grids and the name in field messages; the field name unless set.
  const std::string& DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(std::string label) { FDisplayLabel = std::move(label); }
  /// The data type.
  TFieldType DataType() const { return FDataType; }
  /// Characters of a string field; 0 for other kinds.
  int Size() const { return FSize; }
  void SetSize(int size) { FSize = size; }
  /// Posting a record with this field null fails.
  bool Required() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  /// In update, in where, in key (bit set of TProviderFlag).
  TProviderFlags ProviderFlags() const { return FProviderFlags; }
  void SetProviderFlags(TProviderFlags flags) { FProviderFlags = flags; }
  /// Controls do not write into a read-only field.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  /// Grids show only visible fields.
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible) { FVisible = visible; }
  /// Suggested width in characters for grids.
  int DisplayWidth() const;
  /// The dataset the field belongs to; null before it is added to one.
  TDataSet* DataSet() const { return FDataSet; }
  /// Position in the dataset's field list, from 0; -1 when not in one.
  int Index() const { return FIndex; }

  /// The value at the current record (empty variant when the dataset is closed or empty).
  TVariant Value() const;
  /// Writes the value (converted to the field's kind) into the current record; the
  /// dataset must be in edit or insert state.
  void SetValue(const TVariant& value);
  /// True when the current value is null (or there is no current record).
  bool IsNull() const;
  /// Sets the value to null.
  void Clear();

  std::string AsString() const;          ///< null gives ""
  void SetAsString(const std::string& value);  ///< empty text sets null, whatever the kind
  int32_t AsInteger() const;             ///< null gives 0
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;            ///< null gives 0
  void SetAsLargeInt(int64_t value);
  double AsFloat() const;                ///< null gives 0
  void SetAsFloat(double value);
  bool AsBoolean() const;                ///< null gives false
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;          ///< null gives 0
  void SetAsDateTime(TDateTime value);
  /// Text for display and editing (AsString).
  std::string DisplayText() const { return AsString(); }

  /// The value before the current record's unapplied change (the value itself when unchanged).
  TVariant OldValue() const;
  /// The changed value; empty when this field was not changed (in reconciling).
  TVariant NewValue() const;
  /// Replaces the changed value (in reconciling: the corrected value).
  void SetNewValue(const TVariant& value);
  /// The server's current value of a refused change; empty when not reported.
  TVariant CurValue() const;

  /// Asks the controls that show this field to take the focus.
  void FocusControl();

  /// Converts a value to the kind this field stores (empty text to null); EConvertError when
  /// impossible.
  TVariant Coerce(const TVariant& value) const;

 private:
  friend class TFields;
  void CheckDataSet() const;

  TFieldType FDataType;
  int FSize;
  std::string FFieldName;
  std::string FDisplayLabel;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FVisible = true;
  TProviderFlags FProviderFlags = kDefaultProviderFlags;
  TDataSet* FDataSet = nullptr;
  int FIndex = -1;
};

}  // namespace ds
