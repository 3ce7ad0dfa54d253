#pragma once
#include <string>
#include <string_view>

namespace ds::server {

/// Text as it may go into a log line: control characters, DEL, backslashes and bytes that
/// are not UTF-8 become visible escapes (\n, \x1b, \\), so what a client sends can neither
/// start a line of its own nor steer a terminal.
std::string EscapeForLog(std::string_view text);

}  // namespace ds::server
