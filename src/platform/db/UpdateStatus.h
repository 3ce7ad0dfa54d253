#pragma once

namespace ds {

/// What the change log knows of a record.
enum class TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

}  // namespace ds
