#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/wire/Messages.h"
#include "platform/wire/RowBlock.h"

namespace ds::wire {

/// Decodes replies to fetches with the reader's columns at hand. Keeps its parser's buffers
/// from one chunk to the next for as long as it lives (one per reader, so they are given
/// back when the reader ends).
class TRowsDecoder {
 public:
  TRowsDecoder();
  ~TRowsDecoder();
  TRowsDecoder(const TRowsDecoder&) = delete;
  TRowsDecoder& operator=(const TRowsDecoder&) = delete;

  /// A "rows" message is read straight into block, cells of the columns' types, checked as
  /// DecodeMessage checks (UTF-8, cell budget, types, row length), and returned with Rows
  /// empty. Any other message, or a rows message with members the fast path does not know
  /// (members in another order, unknown members, json cells), decodes as DecodeMessage does,
  /// rows typed by TypeRows and left in Rows, block empty. May grow payload's capacity (the
  /// parser reads a few bytes past the text).
  TMessage Decode(std::string& payload, const std::vector<TColumnDesc>& columns, TRowBlock& block);
  /// Makes the parser's room for messages of up to bytes now rather than at the first one.
  void Reserve(size_t bytes);

 private:
  struct TParser;
  std::unique_ptr<TParser> FParser;
};

/// Decodes as TRowsDecoder::Decode does, with the rows of either path in Rows.
TMessage DecodeRowsReply(std::string& payload, const std::vector<TColumnDesc>& columns);

}  // namespace ds::wire
