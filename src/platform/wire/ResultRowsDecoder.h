#pragma once
#include <optional>
#include <string_view>

#include "platform/wire/Messages.h"

namespace ds::wire {

/// A "result" whose readers bring their first rows, read as general reads it, except that
/// each reader's rows are read straight into its block, as fetched rows are: general sees
/// the message with the rows left out, so every other member is checked as ever. nullopt
/// where this path does not apply, and for any fault: general then reads the whole message
/// and gives the verdict (a json column, members out of the usual order, a bad cell...).
std::optional<TMessage> DecodeResultRows(std::string_view json, TMessage (*general)(std::string_view));

}  // namespace ds::wire
