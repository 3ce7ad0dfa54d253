#pragma once
// Where dscli's password comes from: a file, the environment or the terminal, never the
// command line.
#include <string>

namespace ds::cli {

/// The first line of the file (without its line end) when path is given; else the value of
/// DSCLI_PASSWORD when set; else what the user types at the terminal, not echoed. Raises
/// ds::Exception when none of them gives a password.
std::string ReadPassword(const std::string& path);
/// The new password of passwd: the first line of the file when path is given; else
/// DSCLI_NEW_PASSWORD when set; else typed twice at the terminal (the two must match).
/// Raises ds::Exception when it is empty or the two differ.
std::string ReadNewPassword(const std::string& path);

}  // namespace ds::cli
