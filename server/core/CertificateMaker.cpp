/*
 * Makes a P-256 key and a certificate signed by that same key, and writes both as PEM into new
 * files. The request is checked and the certificate built and signed in memory before the first
 * file is created, so a failure up to then leaves nothing on disk. The OpenSSL objects that
 * outlive a step sit in unique_ptrs, so a throw from a later step frees them.
 */
#include "server/core/CertificateMaker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>

#include "platform/sys/Exceptions.h"
#include "platform/wire/TlsEndPoint.h"

namespace ds::server {
namespace {

struct TFreeKey { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct TFreeCert { void operator()(X509* p) const { X509_free(p); } };
// The result of fclose is dropped here, so a writer must flush and check before the handle goes.
struct TCloseFile { void operator()(FILE* f) const { std::fclose(f); } };

[[noreturn]] void Fail(const std::string& what) { throw Exception(what + ": " + wire::TakeOpenSslError("unknown error")); }

// Sixteen bytes hold the longer of the two forms, an IPv6 address; inet_pton returns 1 only when
// the text parses.
bool IsAddress(const std::string& name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

void AddExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is given as both issuer and subject, which lets the key identifier extensions
  // read its own key.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) Fail("Cannot add the certificate extension " + value);
  // OpenSSL adds a copy at the end of the list, so this one must still be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Opens a new file only: an existing key or certificate is never replaced.
std::unique_ptr<FILE, TCloseFile> CreateFile(const std::string& path, mode_t mode) {
  // O_EXCL makes the existence test and the creation one step, so a file that appeared after the
  // caller's earlier check is still not overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) throw Exception(path + " exists already; remove it or choose another name");
    throw Exception("Cannot create " + path + ": " + std::strerror(errno));
  }
  ::fchmod(fd, mode);  // whatever the umask says
  // On success the FILE owns the descriptor and closes it; on failure it is still ours to close.
  FILE* file = ::fdopen(fd, "w");
  if (!file) {
    ::close(fd);
    throw Exception("Cannot write " + path);
  }
  return std::unique_ptr<FILE, TCloseFile>(file);
}

std::string AltNames(const std::vector<std::string>& names) {
  std::vector<std::string> all = {"localhost", "127.0.0.1", "::1"};
  for (const auto& n : names)
    if (std::find(all.begin(), all.end(), n) == all.end()) all.push_back(n);
  std::string text;
  for (const auto& n : all) {
    // A comma separates entries in this text, so a name holding one would be read as several.
    if (n.empty() || n.find_first_of(",\n\r") != std::string::npos) throw Exception("Bad certificate name '" + n + "'");
    text += (text.empty() ? "" : ",") + std::string(IsAddress(n) ? "IP:" : "DNS:") + n;
  }
  return text;
}

}  // namespace

void MakeSelfSignedCertificate(const TCertificateRequest& request) {
  if (request.Days < 1 || request.Days > 3650) throw Exception("Days must be from 1 to 3650");
  // Both paths are tested before either file is made, so an existing certificate does not leave a
  // new key behind.
  for (const auto& path : {request.KeyFile, request.CertFile})
    if (path.empty() || ::access(path.c_str(), F_OK) == 0)
      throw Exception(path.empty() ? "gencert needs --cert FILE and --key FILE"
                                   : path + " exists already; remove it or choose another name");
  const std::string altNames = AltNames(request.Names);
  std::unique_ptr<EVP_PKEY, TFreeKey> key(EVP_EC_gen("P-256"));
  if (!key) Fail("Cannot make a key");
  std::unique_ptr<X509, TFreeCert> cert(X509_new());
  if (!cert) Fail("Cannot make a certificate");
  // Versions count from zero: 2 means X.509 v3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) Fail("No random bytes available");
  serial[0] &= 0x7f;  // positive
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  // Valid from a minute ago, so a client whose clock runs slightly behind accepts it at once.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  // The limit of 3650 days gives 315,360,000 seconds, which fits even a 32-bit long.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(request.Days) * 24 * 3600);
  // Must come before the extensions, since the subject key identifier is a hash of this key.
  X509_set_pubkey(cert.get(), key.get());
  // Points into the certificate, so the entries added below change its subject directly; there is
  // nothing to free.
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string common = request.Names.empty() ? "localhost" : request.Names.front();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common.c_str()), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("dsserver self-signed"),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  // Its own authority, so a client can trust this very file.
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  // Must precede the authority key identifier, which takes its value from this one.
  AddExtension(cert.get(), NID_subject_key_identifier, "hash");
  // Names its own key as issuer, so a client trusting several such files picks the right one.
  AddExtension(cert.get(), NID_authority_key_identifier, "keyid:always");
  AddExtension(cert.get(), NID_subject_alt_name, altNames);
  // Signing comes last because the signature covers all the fields and extensions set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) Fail("Cannot sign the certificate");

  auto keyFile = CreateFile(request.KeyFile, 0600);
  if (PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    Fail("Cannot write " + request.KeyFile);
  // Forces buffered bytes out, so a full disk is reported here and not lost when the file closes.
  if (std::fflush(keyFile.get()) != 0) throw Exception("Cannot write " + request.KeyFile);
  auto certFile = CreateFile(request.CertFile, 0644);
  if (PEM_write_X509(certFile.get(), cert.get()) != 1) Fail("Cannot write " + request.CertFile);
  if (std::fflush(certFile.get()) != 0) throw Exception("Cannot write " + request.CertFile);
}

}  // namespace ds::server
