#pragma once
#include <asio/ssl.hpp>

#include <memory>
#include <string>

namespace ds::server {

/// The server's TLS settings: TLS 1.2 or later, forward-secret AEAD suites, the certificate
/// chain and key from PEM files. Raises Exception naming the file that cannot be used.
std::unique_ptr<asio::ssl::context> MakeServerTlsContext(const std::string& certFile, const std::string& keyFile);

/// The tls-server-end-point binding of the context's certificate, which every login over
/// TLS must carry.
std::string ServerChannelBinding(asio::ssl::context& context);

}  // namespace ds::server
