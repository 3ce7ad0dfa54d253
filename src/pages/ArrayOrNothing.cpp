#include "pages/ArrayOrNothing.h"

#include <string_view>

#include "platform/sys/Exceptions.h"

namespace ds {

TOwnedOrBorrowed<TJSONArray> ArrayOrNothing(const std::function<TOwnedOrBorrowed<TJSONArray>()>& call) {
  try {
    return call();
  } catch (const TDBXTypeAccessError& e) {
    // The proxy names what came instead of the array; only null means "no list".
    if (std::string_view(e.what()).find("answered with a TJSONNull where an array was due") != std::string_view::npos)
      return {};
    throw;
  }
}

}  // namespace ds
