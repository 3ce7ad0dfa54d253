/*
 * Builds the OpenSSL context for the server's connections and derives the channel binding from the
 * certificate loaded in it. Protocol limits and suites are set first, then the chain, the key and
 * a check that the two belong together, so a context is returned only when every step succeeded.
 */
#include "server/core/TlsContext.h"

#include <openssl/ssl.h>

#include "platform/sys/Exceptions.h"
#include "server/core/ExitStatus.h"
#include "platform/wire/TlsEndPoint.h"

namespace ds::server {
namespace {

// Governs TLS 1.2 only; OpenSSL keeps the TLS 1.3 suites in a list of their own, hence the two
// calls that set them.
constexpr const char* kCiphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL";
// TLS 1.3: AES-128-GCM first, the cheapest per record where the processor has AES support.
constexpr const char* kSuites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

}  // namespace

std::unique_ptr<asio::ssl::context> MakeServerTlsContext(const std::string& certFile, const std::string& keyFile) {
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                       asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  // Server preference makes the order of the lists above count rather than the client's order.
  SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_set_cipher_list(native, kCiphers) != 1 || SSL_CTX_set_ciphersuites(native, kSuites) != 1)
    throw Exception("No TLS cipher suite is available");
  try {
    context->use_certificate_chain_file(certFile);
  } catch (const std::exception& e) {
    throw ESettingsError("Cannot use the TLS certificate " + certFile + ": " + e.what());
  }
  try {
    context->use_private_key_file(keyFile, asio::ssl::context::pem);
  } catch (const std::exception& e) {
    throw ESettingsError("Cannot use the TLS key " + keyFile + ": " + e.what());
  }
  // A pair that does not match is refused before the context is handed out.
  if (SSL_CTX_check_private_key(native) != 1)
    throw ESettingsError("The TLS key " + keyFile + " does not belong to the certificate " + certFile);
  return context;
}

std::string ServerChannelBinding(asio::ssl::context& context) {
  // The certificate is borrowed from the context, so it must not be freed here.
  return wire::TlsServerEndPoint(SSL_CTX_get0_certificate(context.native_handle()));
}

}  // namespace ds::server
