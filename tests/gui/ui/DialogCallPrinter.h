#pragma once
// Readable test failure output for recorded dialog calls.
#include <ostream>

#include "platform/ui/RecordingDialogService.h"

namespace ds {

inline void PrintTo(const TDialogCall& call, std::ostream* out) {
  *out << "{kind " << static_cast<int>(call.Kind) << ", \"" << call.Caption << "\", \"" << call.Text << "\"}";
}

}  // namespace ds
