#pragma once
#include <string>
#include <vector>

#include "platform/wire/Messages.h"

namespace ds::wire {

/// Decodes a reply to a fetch with the reader's columns at hand: a "rows" message is read
/// straight into cells of the columns' types, checked as DecodeMessage checks (UTF-8, cell
/// budget, types, row length); any other message, or a rows message with members the fast
/// path does not know, decodes as DecodeMessage does (rows then typed by TypeRows). May
/// grow payload's capacity (the parser reads a few bytes past the text).
TMessage DecodeRowsReply(std::string& payload, const std::vector<TColumnDesc>& columns);

}  // namespace ds::wire
