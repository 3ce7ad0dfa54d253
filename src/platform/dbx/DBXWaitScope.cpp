/*
 * Counts each thread's nested waits and reports the outermost begin and end to one handler shared
 * by the whole process, called only on the thread that installed it.
 */
#include "platform/dbx/DBXWaitScope.h"

#include <thread>
#include <utility>

namespace ds {

namespace {

struct THandlerSlot {
  TDBXWaitScope::THandler Handler;
  std::thread::id Owner;
};

THandlerSlot& Slot() {
  static THandlerSlot slot;
  return slot;
}

// Counted on threads without a handler too, so Waiting answers correctly there as well.
thread_local int GDepth = 0;

void Tell(bool waiting) {
  THandlerSlot& slot = Slot();
  if (slot.Handler && slot.Owner == std::this_thread::get_id()) slot.Handler(waiting);
}

}  // namespace

TDBXWaitScope::TDBXWaitScope() {
  if (GDepth++ == 0) Tell(true);
}

TDBXWaitScope::~TDBXWaitScope() {
  if (--GDepth == 0) Tell(false);
}

TDBXWaitScope::THandler TDBXWaitScope::SetHandler(THandler handler) {
  THandlerSlot& slot = Slot();
  THandler previous = std::exchange(slot.Handler, std::move(handler));
  slot.Owner = std::this_thread::get_id();
  return previous;
}

bool TDBXWaitScope::Waiting() { return GDepth > 0; }

}  // namespace ds
