#pragma once
#include <string>
#include <string_view>

namespace ds {

/// The text the default error display shows for a message: the message, plus a full stop
/// when its last character's code is greater than that of '.' (none for an empty message).
std::string ExceptionDisplayText(std::string_view message);

}  // namespace ds
