#pragma once
// Conversions between the DBX layer's values and the values on the wire (driver internals).
// ANSI strings are Windows-1252 bytes in the DBX layer and UTF-8 on the wire.
#include <cstdint>
#include <memory>

#include "platform/dbx/DBXValueType.h"
#include "platform/dbx/DBXWritableValue.h"
#include "platform/wire/Messages.h"
#include "platform/wire/RowBlock.h"
#include "platform/wire/WireValue.h"

namespace ds {

class TDBXSession;

/// The DBX type of a wire type.
TDBXDataType FromWireType(wire::TDataType type);
/// The wire type of a DBX type; TDBXError for Unknown.
wire::TDataType ToWireType(TDBXDataType type);
/// The DBX direction of a wire direction.
TDBXParameterDirection FromWireDirection(wire::TParamDirection direction);
/// The description of a prepared command's parameter.
TDBXValueType FromWireParam(const wire::TParamDesc& param);
/// The description of a reader column.
TDBXValueType FromWireColumn(const wire::TColumnDesc& column, int ordinal);
/// The wire description of a reader column.
wire::TColumnDesc ToWireColumn(const TDBXValueType& column);

/// Raises EWireProtocolError for a JSON value the server would refuse (nested too deep),
/// before it is sent: the server drops a session that sends one.
void CheckSendableJSON(const TJSONValue& value);
/// The wire form of an input value. A reader is read to its end and sent whole; a callback
/// travels as callbackId.
wire::TWireValue ToWireValue(TDBXWritableValue& value, int64_t callbackId);
/// As ToWireValue, but a JSON value is referred to, not copied: value must stay unchanged
/// until the message is sent.
wire::TWireValue ToWireArgument(TDBXWritableValue& value, int64_t callbackId);
/// Stores an output value received from the server; a reader becomes a streaming reader on
/// session. TDBXError when the wire type is not the declared one.
void AssignWireValue(TDBXWritableValue& target, wire::TWireValue&& source,
                     const std::weak_ptr<TDBXSession>& session);
/// Stores one cell of a reader row (a plain type, or null).
void AssignCell(TDBXWritableValue& target, const wire::TWireValue& cell);
/// The same for a cell of a row block, of the given column type.
void AssignBlockCell(TDBXWritableValue& target, const wire::TRowBlock& block, size_t row, size_t column,
                     wire::TDataType type);

}  // namespace ds
