#pragma once

namespace ds {

/// The version of the suite's programs, as printed by --version.
const char* DsVersion();

}  // namespace ds
