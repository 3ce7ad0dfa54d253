#pragma once
#include "platform/wire/DecodeContext.h"
#include "platform/wire/Messages.h"
#include "platform/wire/RowBlock.h"

namespace ds::wire {

// How a row cell of a message gets its type, each way raising EWireProtocolError for a
// cell that does not fit its column.

/// A cell whose column is not known (a rows message): typed by its JSON kind, integers as
/// Int64, other numbers as Double, strings as WideString, nulls as null WideString.
TWireValue GenericCell(const TJson& v);
/// Such a generic cell given its column's type, once the columns are known (TypeRows).
TWireValue TypeCell(TWireValue cell, const TColumnDesc& column);
/// A cell read straight into its column's type (one pass, no generic value in between).
TWireValue TypedCell(const TJson& v, const TColumnDesc& column);
/// As TypedCell, appended to a row block (whose columns hold no json values).
void BlockCell(const TJson& v, const TColumnDesc& column, TRowBlock& block);

}  // namespace ds::wire
