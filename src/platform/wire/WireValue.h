#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/JSON.h"
#include "platform/sys/FormatSettings.h"
#include "platform/wire/WireTypes.h"

namespace ds::wire {

struct TWireReader;
class TRowBlock;

/// One typed value as it travels: a type, a null flag and a payload of that type.
/// Both string types carry UTF-8. Getters of another type raise TDBXTypeAccessError;
/// getters of a null value raise TDBXTypeAccessError too (test IsNull first).
class TWireValue {
 public:
  /// A null Int32; assign a real value before use.
  TWireValue() = default;
  TWireValue(TWireValue&& other) noexcept;
  TWireValue& operator=(TWireValue&& other) noexcept;
  /// Copies deeply (JSON values are cloned, readers shared).
  TWireValue(const TWireValue& other);
  TWireValue& operator=(const TWireValue& other);

  /// A null value that keeps its declared type.
  static TWireValue Null(TDataType type);
  static TWireValue Int32(int32_t value);
  static TWireValue Int64(int64_t value);
  static TWireValue Double(double value);
  static TWireValue Boolean(bool value);
  static TWireValue WideString(std::string utf8);
  static TWireValue AnsiString(std::string text);
  static TWireValue DateTime(TDateTime value);
  /// A JSON value (never null; a JSON null is a TJSONNull, distinct from a null value).
  static TWireValue JSON(TJSONValuePtr value);
  /// A JSON value that refers to one which outlives it (an argument on its way out, sent
  /// without a copy); copies of it own a copy of the value.
  static TWireValue JSONView(const TJSONValue& value);
  /// A JSON value kept as its text, which must be one valid JSON value (IsValidJSONText):
  /// readers of large values go through the text once, and a tree is built only when
  /// AsJSON asks for one.
  static TWireValue JSONText(std::string text);
  /// As JSONText, for text that lies in memory held elsewhere (the message it arrived in, a
  /// text this side wrote): the value and its copies share that memory, which stays as long
  /// as one of them does.
  static TWireValue JSONTextIn(std::shared_ptr<const void> memory, std::string_view text);
  /// A JSON value this side wrote as text in the very form WriteJSON gives its tree (a
  /// client's delta): sent as it is, with no tree built and no second writing. standsAlone:
  /// the text is known to be one value and nothing more (ScanJSONText), so it may be sent
  /// embedded in the message.
  static TWireValue WrittenJSONText(std::string text, bool standsAlone = false);
  static TWireValue WrittenJSONText(std::shared_ptr<const std::string> text, bool standsAlone = false);
  /// A reader: metadata, the rows at hand and, for server readers, an id to fetch more.
  static TWireValue Reader(std::shared_ptr<TWireReader> reader);
  /// A callback, named by the client's callback id (> 0).
  static TWireValue Callback(int64_t callbackId);

  /// The declared type.
  TDataType Type() const { return FType; }
  /// True when the value holds null.
  bool IsNull() const { return FNull; }

  int32_t AsInt32() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  /// The text of a WideString or AnsiString.
  const std::string& AsString() const;
  TDateTime AsDateTime() const;
  /// The JSON value, borrowed from this value (built from its text on first use, so not
  /// to be called from two threads at once).
  const TJSONValue& AsJSON() const;
  /// True when the JSON value is held as text (made by JSONText).
  bool HasJSONText() const { return FHasJSONText; }
  /// True when the JSON text is in the form WriteJSON gives (made by WrittenJSONText), so
  /// that it can be sent as it is; text from a peer is written again from its tree.
  bool IsWrittenJSONText() const { return FHasJSONText && FWrittenJSONText; }
  /// True for written JSON text known to stand alone as one value.
  bool IsEmbeddable() const { return IsWrittenJSONText() && FStandsAlone; }
  /// The text of a JSON value made by JSONText; EInvalidOperation for other values.
  std::string_view AsJSONText() const;
  /// Takes the JSON value out; the value becomes a null JSONValue.
  TJSONValuePtr TakeJSON();
  /// The reader, shared.
  const std::shared_ptr<TWireReader>& AsReader() const;
  /// The client's callback id.
  int64_t AsCallbackId() const;

  /// True when types, null flags and payloads are equal (JSON compared by text).
  bool operator==(const TWireValue& other) const;

 private:
  void Expect(TDataType type) const;

  TDataType FType = TDataType::Int32;
  bool FNull = true;
  int64_t FInt = 0;       // Int32, Int64, Boolean, Callback
  double FDouble = 0.0;   // Double, DateTime
  std::string FString;    // WideString, AnsiString, JSON text
  std::shared_ptr<const void> FTextMemory;  // ... or the JSON text in FTextView lies here
  std::string_view FTextView;
  mutable TJSONValuePtr FJSON;  // the tree, built from FString on demand when FHasJSONText
  bool FHasJSONText = false;    // FString holds the JSON text
  bool FWrittenJSONText = false;  // ... in the form WriteJSON gives
  bool FStandsAlone = false;      // ... and is one value and nothing more
  const TJSONValue* FJSONView = nullptr;  // a borrowed JSON value, when FJSON is empty
  std::shared_ptr<TWireReader> FReader;
};

/// A reader column: name, type, size, required, provider flags.
struct TColumnDesc {
  std::string Name;
  TDataType Type = TDataType::WideString;
  int32_t Size = 0;        ///< characters for strings, 0 when not meaningful
  bool Required = false;
  int32_t ProviderFlags = 0;  ///< TProviderFlag bits
  bool operator==(const TColumnDesc&) const = default;
};

/// One row: a value per column, in column order, each of its column's type.
using TWireRow = std::vector<TWireValue>;

/// A reader on the wire: its columns, a chunk of rows and whether more can be fetched.
struct TWireReader {
  int64_t Id = 0;                    ///< server reader id; 0 when every row is here
  std::vector<TColumnDesc> Columns;
  std::vector<TWireRow> Rows;        ///< this chunk's rows
  /// This chunk's rows typed into one block instead (DecodeReply); Rows is then empty.
  std::shared_ptr<TRowBlock> Block;
  bool Eof = true;                   ///< no rows after this chunk
  std::string EncodedRows;           ///< this chunk already encoded; sent instead of Rows when set
};

}  // namespace ds::wire
