/*
 * Prints each callback argument as a line of its own, flushed by std::endl so it shows
 * immediately, and derives the reply from the argument.
 */
#include "PrintingCallback.h"

namespace ds::cli {

TJSONValuePtr TPrintingCallback::Execute(const TJSONValue* Arg) {
  if (!Arg) {
    FOut << "null" << std::endl;
    return nullptr;
  }
  FOut << WriteJSON(*Arg) << std::endl;
  const auto* object = Arg->As<TJSONObject>();
  if (object && object->Size() == 0) return nullptr;
  return std::make_unique<TJSONTrue>();
}

}  // namespace ds::cli
