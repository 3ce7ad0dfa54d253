#pragma once
#include <memory>
#include <string>

#include "platform/wire/ClientTransport.h"

namespace ds::test {

/// A raw protocol connection for tests: connected to 127.0.0.1:port, with a read time-out
/// (half a minute: long enough for a busy machine) so a broken server fails the test
/// instead of hanging it.
std::unique_ptr<wire::TClientTransport> ConnectRaw(uint16_t port);
/// ConnectRaw, then the SCRAM login.
std::unique_ptr<wire::TClientTransport> ConnectAndLogin(uint16_t port, const std::string& user,
                                                        const std::string& password);

}  // namespace ds::test
