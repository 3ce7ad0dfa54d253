#pragma once
#include <string>

namespace ds::server {

/// The password in a file, less one trailing line break.
std::string ReadPasswordFile(const std::string& path);
/// One line from standard input, without echo when it is a terminal.
std::string ReadPasswordStdin();

}  // namespace ds::server
