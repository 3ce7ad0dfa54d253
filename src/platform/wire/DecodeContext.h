#pragma once
#include <rapidjson/document.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "platform/wire/WireLimits.h"

namespace ds::wire {

using TJson = rapidjson::Value;

/// Strings of at least this size are kept out of a decoded document, so that they reach
/// their values moved rather than copied.
constexpr size_t kLongString = 64 * 1024;

/// What the decode of one message needs besides its document, passed down to every reader
/// of its parts: a decode on another thread, or one inside another, has its own.
struct TDecodeContext {
  /// The message's long strings, which its document refers to (none when null).
  std::list<std::string>* LongStrings = nullptr;
  /// What holds the message's text when it has memory of its own (null when it has none).
  const std::shared_ptr<const void>* Memory = nullptr;
  size_t MessageSize = 0;
  /// Row cells the message may still hold.
  size_t CellBudget = kMaxCellsPerMessage;
  /// Readers whose columns a row block holds take their rows into a block, not rows of values.
  bool RowsIntoBlocks = false;
};

}  // namespace ds::wire
