// Reading a reader's chunks ahead on worker threads: every chunk comes once and in order, a
// failure reading one is the answer to that chunk's fetch, and a fetch is answered even when
// no worker ever runs the read.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/Exceptions.h"
#include "platform/wire/WireLimits.h"
#include "server/core/ChunkReadAhead.h"

using namespace ds;
using namespace ds::server;

namespace {

// Numbers 1..count, one row each; raises when asked for the row failAt.
class TNumbers : public IRowSource {
 public:
  TNumbers(int count, int failAt = 0, size_t perRead = 1) : FCount(count), FFailAt(failAt), FPerRead(perRead) {}
  const std::vector<wire::TColumnDesc>& Columns() const override { return FColumns; }
  size_t ChunksPerRead() const override { return FPerRead; }
  bool Next(wire::TWireRow& row) override {
    if (FNext > FCount) return false;
    if (FNext == FFailAt) throw EDatabaseError("row " + std::to_string(FNext) + " is unreadable");
    row.push_back(wire::TWireValue::Int32(FNext++));
    return true;
  }

 private:
  std::vector<wire::TColumnDesc> FColumns{{"N", wire::TDataType::Int32, 0, true, 7}};
  int FCount, FFailAt, FNext = 1;
  size_t FPerRead;
};

// Runs each task on a thread of its own; joins them all at the end.
class TThreads {
 public:
  ~TThreads() { Join(); }
  TChunkReadAhead::TRunner Runner() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(FMutex);
      FThreads.emplace_back(std::move(task));
    };
  }
  void Join() {
    for (;;) {
      std::vector<std::thread> threads;
      {
        std::lock_guard lock(FMutex);
        threads.swap(FThreads);
      }
      if (threads.empty()) return;
      for (auto& t : threads) t.join();
    }
  }

 private:
  std::mutex FMutex;
  std::vector<std::thread> FThreads;
};

// The numbers of every chunk taken until the last one (eof or an error).
std::string TakeAll(TChunkReadAhead& reader) {
  std::string seen;
  for (;;) {
    TChunkOrError next = reader.Take();
    if (auto* error = std::get_if<wire::TErrorMsg>(&next)) return seen + "error: " + error->Message;
    const auto& chunk = std::get<wire::TRowsMsg>(next);
    seen += "[" + chunk.EncodedRows + "]";
    if (chunk.Eof) return seen;
  }
}

constexpr int kRows = static_cast<int>(wire::kChunkMaxRows);

// The chunks of rows first..last as TakeAll shows them.
std::string Chunks(int first, int last) {
  std::string text;
  for (int start = first; start <= last; start += kRows) {
    text += "[";
    for (int n = start; n < start + kRows && n <= last; ++n) text += (n > start ? ",[" : "[") + std::to_string(n) + "]";
    text += "]";
  }
  return text;
}

TEST(ChunkReadAhead, ChunksComeOnceAndInOrderWhetherReadAheadOrNot) {
  const int count = 12 * kRows + 5;
  std::vector<std::pair<const char*, std::function<TChunkReadAhead::TRunner(TThreads&, std::vector<std::function<void()>>&)>>>
      runners = {
          {"workers", [](TThreads& threads, auto&) { return threads.Runner(); }},
          // A pool so busy that no task ever starts: the fetches read for themselves.
          {"no worker", [](TThreads&, auto& parked) {
             return TChunkReadAhead::TRunner([&parked](std::function<void()> task) { parked.push_back(std::move(task)); });
           }},
      };
  // A source that reads several chunks at once is kept further ahead.
  for (size_t perRead : {1, 4})
    for (auto& [name, make] : runners) {
      TThreads threads;
      std::vector<std::function<void()>> parked;
      auto reader = std::make_shared<TChunkReadAhead>(7, std::make_unique<TNumbers>(count, 0, perRead),
                                                      make(threads, parked));
      TChunkOrError first = reader->ReadNow();
      std::string seen = "[" + std::get<wire::TRowsMsg>(first).EncodedRows + "]";
      reader->Schedule();
      seen += TakeAll(*reader);
      EXPECT_EQ(seen, Chunks(1, count)) << name << ", " << perRead << " chunks a read";
      // Tasks that start late find their chunk taken over and read nothing more.
      for (auto& task : parked) task();
    }
}

TEST(ChunkReadAhead, AFailureReadingAChunkIsTheAnswerToItsFetch) {
  TThreads threads;
  const int failAt = 2 * kRows + 1;  // the first row of the third chunk
  auto reader = std::make_shared<TChunkReadAhead>(3, std::make_unique<TNumbers>(failAt + 10, failAt), threads.Runner());
  reader->ReadNow();
  reader->Schedule();
  EXPECT_EQ(TakeAll(*reader), Chunks(kRows + 1, 2 * kRows) + "error: row " + std::to_string(failAt) + " is unreadable");
}

TEST(ChunkReadAhead, StoppedReaderStartsNoFurtherReads) {
  TThreads threads;
  auto reader = std::make_shared<TChunkReadAhead>(5, std::make_unique<TNumbers>(100 * kRows),
                                                  threads.Runner());
  reader->ReadNow();
  reader->Schedule();
  reader->Stop();
  std::weak_ptr<TChunkReadAhead> alive = reader;
  reader.reset();
  threads.Join();
  EXPECT_TRUE(alive.expired());  // the workers let go of it once their read is done
}

}  // namespace
