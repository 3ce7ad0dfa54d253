#pragma once
// The server's first chunk of a provider's rows, read as the thread that answers
// AS_GetRecords reads it: how soon an open can be answered at best.
#include <memory>

#include "server/core/ChunkReadAhead.h"
#include "server/store/Store.h"

namespace ds::bench {

/// Sets eof when the chunk is the reader's last; raises the error a chunk carries instead.
void ReadChunk(const server::TChunkOrError& chunk, bool& eof);

/// Makes a reader of the query's rows of the table and reads its first chunk on this
/// thread; the reader is returned for its next chunks (read ahead through runner), and eof
/// says whether that chunk was the last.
std::shared_ptr<server::TChunkReadAhead> ReadFirstChunk(std::shared_ptr<server::TStore> store,
                                                        const server::TTableDef& table, server::TRowQuery query,
                                                        server::TChunkReadAhead::TRunner runner, bool& eof);

}  // namespace ds::bench
