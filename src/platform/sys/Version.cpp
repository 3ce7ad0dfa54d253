/*
 * Serves DS_VERSION through a function, which keeps it out of the header.
 */
#include "platform/sys/Version.h"

namespace ds {

const char* DsVersion() { return DS_VERSION; }

}  // namespace ds
