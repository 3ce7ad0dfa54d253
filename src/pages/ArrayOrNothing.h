#pragma once
#include <functional>

#include "platform/dbx/OwnedOrBorrowed.h"
#include "platform/json/JSON.h"

namespace ds {

/// The array a list method answers, or nothing when the server answered JSON null there
/// (the proxy refuses that with a type-access error); every other failure passes on.
TOwnedOrBorrowed<TJSONArray> ArrayOrNothing(const std::function<TOwnedOrBorrowed<TJSONArray>()>& call);

}  // namespace ds
