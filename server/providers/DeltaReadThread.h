#pragma once
// Reads a delta on a thread of its own, handing its changes over in batches, so that a
// store can write the first changes while the rest of a large delta is still being read.
#include <string_view>
#include <thread>

#include "server/store/ChangeBatches.h"
#include "server/store/TableDef.h"

namespace ds::server {

class TDeltaReadThread {
 public:
  /// Changes per batch: big enough that handing one over costs little next to writing it,
  /// small enough that the store starts soon.
  static constexpr size_t kBatchChanges = 256;

  /// Starts reading json, which must outlive this object.
  TDeltaReadThread(std::string_view json, const TTableDef& table);
  TDeltaReadThread(const TDeltaReadThread&) = delete;
  TDeltaReadThread& operator=(const TDeltaReadThread&) = delete;
  /// Stops the read, if it still runs, and waits for the thread.
  ~TDeltaReadThread();

  /// The changes as they are read (ReadDeltaInBatches).
  TChangeBatches& Batches() { return FBatches; }

 private:
  TChangeBatches FBatches;
  std::thread FThread;
};

}  // namespace ds::server
