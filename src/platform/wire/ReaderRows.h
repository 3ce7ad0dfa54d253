#pragma once
#include <vector>

#include "platform/wire/DecodeContext.h"
#include "platform/wire/Messages.h"
#include "platform/wire/RowBlock.h"

namespace ds::wire {

// The rows of a decoded message, each row checked (an array, within the column and the
// message's cell limits, the context's budget spent on it) before its cells are read.

/// A rows message's rows, whose columns the message does not know (GenericCell).
std::vector<TWireRow> GenericRows(const TJson& rows, TDecodeContext& context);
/// A reader's rows, each cell typed by its column.
std::vector<TWireRow> TypedRows(const TJson& rows, const std::vector<TColumnDesc>& columns,
                                TDecodeContext& context);
/// As TypedRows, into a row block: the same checks in the same order.
void TypedRowsInto(const TJson& rows, const std::vector<TColumnDesc>& columns, TRowBlock& block,
                   TDecodeContext& context);
/// Whether a row block can hold cells of these columns (it holds no json values).
bool BlockHolds(const std::vector<TColumnDesc>& columns);

}  // namespace ds::wire
