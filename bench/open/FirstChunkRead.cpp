/*
 * Reduces a chunk-or-error result to an end flag or an exception, and puts a new reader's first
 * chunk through that check before handing the reader over.
 */
#include "FirstChunkRead.h"

#include <stdexcept>

#include "server/providers/ProviderRowSource.h"

namespace ds::bench {

void ReadChunk(const server::TChunkOrError& chunk, bool& eof) {
  const auto* rows = std::get_if<wire::TRowsMsg>(&chunk);
  // Throws before eof is assigned, so a caller's loop on it ends by the exception.
  if (!rows) throw std::runtime_error(std::get<wire::TErrorMsg>(chunk).Message);
  eof = rows->Eof;
}

std::shared_ptr<server::TChunkReadAhead> ReadFirstChunk(std::shared_ptr<server::TStore> store,
                                                        const server::TTableDef& table, server::TRowQuery query,
                                                        server::TChunkReadAhead::TRunner runner, bool& eof) {
  auto ahead = std::make_shared<server::TChunkReadAhead>(
      1, std::make_unique<server::TProviderRowSource>(std::move(store), table, std::move(query)), std::move(runner));
  // If the first chunk carries an error, this throws and the caller gets no reader.
  ReadChunk(ahead->ReadNow(), eof);
  return ahead;
}

}  // namespace ds::bench
