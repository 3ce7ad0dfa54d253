/*
 * Binds a run of ReadDeltaInBatches to an object's lifetime.
 */
#include "server/providers/DeltaReadThread.h"

#include "server/providers/DeltaReader.h"

namespace ds::server {

// FBatches is declared before FThread, so it exists once the thread starts.
TDeltaReadThread::TDeltaReadThread(std::string_view json, const TTableDef& table)
    : FThread([this, json, &table] { ReadDeltaInBatches(json, table, FBatches, kBatchChanges); }) {}

TDeltaReadThread::~TDeltaReadThread() {
  FBatches.Cancel();
  FThread.join();
}

}  // namespace ds::server
