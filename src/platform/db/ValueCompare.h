#pragma once
#include "platform/db/Variant.h"

namespace ds {

/// Orders values for an index: nulls first, then numbers by value, texts by bytes.
int CompareValues(const TVariant& a, const TVariant& b);
/// Equal for indexes, filters and change detection (null equals only null or empty).
bool SameValue(const TVariant& a, const TVariant& b);

}  // namespace ds
