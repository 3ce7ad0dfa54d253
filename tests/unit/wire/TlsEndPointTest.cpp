// The channel binding of a certificate is its DER hashed with its signature's hash, so
// both ends of a login compute the same one whatever the certificate was signed with.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "platform/wire/TlsEndPoint.h"

namespace {

using TKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TCert = std::unique_ptr<X509, decltype(&X509_free)>;

// A self-signed certificate with key, signed with digest; RSA-PSS when pss is set.
TCert SelfSigned(EVP_PKEY* key, const EVP_MD* digest, bool pss) {
  TCert cert(X509_new(), X509_free);
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Self-signed means issuer equals subject, so the name entry has to be added before this copy.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  X509_set_pubkey(cert.get(), key);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Points into md once init succeeds and is owned by it, so it is never freed here.
  EVP_PKEY_CTX* pctx = nullptr;
  if (EVP_DigestSignInit(md.get(), &pctx, digest, nullptr, key) != 1) return {nullptr, X509_free};
  // Padding can only be chosen between init and signing. The salt is as long as the digest, 48
  // bytes for SHA-384.
  if (pss && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
              EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1))
    return {nullptr, X509_free};
  // Signing covers the fields set above, so it comes last. Success is the signature's length, not
  // 1, hence the test against zero.
  if (X509_sign_ctx(cert.get(), md.get()) <= 0) return {nullptr, X509_free};
  return cert;
}

// Hashes the whole DER, signature included, into raw bytes. The length is passed on because a
// digest may hold zero bytes: n is 32 for SHA-256, 64 for SHA-512.
std::string DigestOf(X509* cert, const EVP_MD* digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(cert, digest, out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

TEST(TlsEndPointTest, TheBindingHashIsTheSignaturesOwn) {
  TKey rsa(EVP_RSA_gen(2048), EVP_PKEY_free);
  TKey ec(EVP_EC_gen("P-256"), EVP_PKEY_free);
  ASSERT_TRUE(rsa && ec);
  struct TCase {
    const char* Name;
    EVP_PKEY* Key;
    const EVP_MD* SignedWith;
    bool Pss;
    const EVP_MD* Binding;
  };
  // SignedWith and Binding differ only in the last row, where SHA-1 gives way to SHA-256. The PSS
  // row matters because its hash sits in the signature algorithm's parameters, not in its
  // identifier.
  const TCase cases[] = {
      {"ECDSA with SHA-256", ec.get(), EVP_sha256(), false, EVP_sha256()},
      {"ECDSA with SHA-512", ec.get(), EVP_sha512(), false, EVP_sha512()},
      {"RSA with SHA-384", rsa.get(), EVP_sha384(), false, EVP_sha384()},
      {"RSA-PSS with SHA-384", rsa.get(), EVP_sha384(), true, EVP_sha384()},
      {"RSA with SHA-1: SHA-256", rsa.get(), EVP_sha1(), false, EVP_sha256()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCert cert = SelfSigned(c.Key, c.SignedWith, c.Pss);
    // A null certificate ends the test here, while a wrong binding below lets the remaining rows
    // run.
    ASSERT_TRUE(cert);
    EXPECT_EQ(ds::wire::TlsServerEndPoint(cert.get()), DigestOf(cert.get(), c.Binding));
  }
}

}  // namespace
