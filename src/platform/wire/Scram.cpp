/*
 * Implements both ends of a SCRAM-SHA-256 login, in which each side shows knowledge of
 * password-derived keys without sending the password. The client calls ClientFirst, ClientFinal
 * and VerifyServerFinal in turn; the server answers with ReadClientFirst, ServerFirst and
 * ServerFinal, and each object keeps the texts it has sent and read because both must build the
 * identical auth message, byte for byte. OpenSSL supplies the hashing, key derivation, base64 and
 * random bytes. A login that breaks the protocol or fails the proof ends in EDSAuthenticationError
 * through Refuse, whereas a failing HMAC, PBKDF2 or random generator raises a plain Exception.
 */
#include "platform/wire/Scram.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <vector>

#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {
namespace {

// The length in bytes of a SHA-256 digest, so the salted password fills exactly one PBKDF2 output
// block.
constexpr size_t kKeySize = 32;
constexpr const char* kGs2Header = "n,,";
constexpr const char* kGs2BoundHeader = "p=tls-server-end-point,,";
// A client that could bind but thinks the server cannot (RFC 5802, section 6).
constexpr const char* kGs2CouldBindHeader = "y,,";

// The c= attribute: the gs2 header and the binding data, in base64 ("biws" when unbound).
std::string ChannelBindingAttribute(std::string_view gs2Header, std::string_view binding) {
  return Base64Encode(std::string(gs2Header) + std::string(binding));
}

// Being noreturn, it lets callers go on after a failed check as though the value were good,
// without a return of their own.
[[noreturn]] void Refuse(const std::string& why) { throw EDSAuthenticationError(why); }

std::string Hmac(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &n))
    throw Exception("HMAC-SHA-256 failed");
  // The length is passed explicitly because the digest is raw bytes and may contain zeros.
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Sha256(std::string_view data) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string SaltedPassword(std::string_view password, std::string_view salt, int iterations) {
  std::string out(kKeySize, '\0');
  if (!PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                         reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                         iterations, EVP_sha256(), static_cast<int>(kKeySize),
                         reinterpret_cast<unsigned char*>(out.data())))
    throw Exception("PBKDF2 failed");
  return out;
}

// The result has the length of a, and bytes past the end of b stay as they were; ServerFinal
// therefore compares the lengths before it calls this. Applying the same b twice gives a back,
// which is how the server undoes what the client did.
std::string Xor(std::string_view a, std::string_view b) {
  std::string out(a);
  for (size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] = static_cast<char>(out[i] ^ b[i]);
  return out;
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw Exception("No random bytes available");
  return out;
}

// A comma separates attributes and '=' starts an escape, so neither may appear bare in a name:
// "a,b=c" becomes "a=2Cb=3Dc".
std::string EscapeName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '=') out += "=3D";
    else if (c == ',') out += "=2C";
    else out += c;
  }
  return out;
}

std::string UnescapeName(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      // At the end of the text this is shorter than two characters and matches neither code, so a
      // cut-off escape is refused. The codes are matched in upper case only.
      const std::string_view code = text.substr(i + 1, 2);
      if (code == "3D") out += '=';
      else if (code == "2C") out += ',';
      else Refuse("Bad user name encoding");
      // Skips the two code characters, and the loop's own step passes the '='.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A nonce is one to 256 printable ASCII characters without a comma, which would split the message.
// Bytes from 0x80 up fail whether char is signed (negative, below 0x21) or unsigned (above 0x7E).
bool ValidNonce(std::string_view nonce) {
  if (nonce.empty() || nonce.size() > 256) return false;
  for (char c : nonce)
    if (c < 0x21 || c > 0x7E || c == ',') return false;
  return true;
}

// Splits "a=1,b=2" into its attributes; each must be one letter and '='.
std::vector<std::pair<char, std::string_view>> Attributes(std::string_view text) {
  std::vector<std::pair<char, std::string_view>> out;
  size_t pos = 0;
  // The comparison is <= so that an empty text or a trailing comma still yields an empty last
  // part, which is then refused as malformed.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view part = text.substr(pos, comma - pos);
    if (part.size() < 2 || part[1] != '=' || !((part[0] >= 'a' && part[0] <= 'z') || (part[0] >= 'A' && part[0] <= 'Z')))
      Refuse("Malformed SCRAM message");
    // Only the letter and the first '=' are taken off, so base64 padding stays in the value:
    // "s=QQ==" gives 's' and "QQ==". The views point into text, which must outlive the result.
    out.emplace_back(part[0], part.substr(2));
    pos = comma + 1;
  }
  return out;
}

// Attributes are looked up by position as well as by letter, since their order is fixed; an
// unexpected attribute placed in front makes the message fail here.
std::string_view Expect(const std::vector<std::pair<char, std::string_view>>& attrs, size_t index, char key) {
  if (index >= attrs.size() || attrs[index].first != key)
    Refuse(std::string("SCRAM message lacks attribute ") + key);
  return attrs[index].second;
}

int ParseIterations(std::string_view text) {
  // Nine digits give at most 999999999, which fits an int, so the sum below cannot overflow. The
  // accepted range is checked by the caller.
  if (text.empty() || text.size() > 9) Refuse("Bad iteration count");
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') Refuse("Bad iteration count");
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::string MakeRandomSecret(size_t n) { return RandomBytes(n); }

std::string Base64Encode(std::string_view bytes) {
  // Four characters for every three bytes begun: 16 bytes take 4 * (18 / 3) = 24. EVP_EncodeBlock
  // also writes a closing zero, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // '=' is let through in the last two places only.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || (c == '=' && i + 2 >= text.size());
    if (!ok) return std::nullopt;
  }
  if (text.empty()) return std::string();
  std::string out(3 * text.size() / 4, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes, so these are cut off here. A 32-byte key is 44
  // characters with one '=': 33 bytes come back and 32 remain.
  size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string MakeScramNonce() {
  // 24 is a multiple of three, so the 32 characters carry no '=' padding.
  std::string b64 = Base64Encode(RandomBytes(24));
  return b64;  // base64 has no ',' and only printable characters
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

TScramVerifier MakeScramVerifier(std::string_view password, std::string_view salt, int iterations) {
  const std::string salted = SaltedPassword(password, salt, iterations);
  TScramVerifier v;
  v.Salt = std::string(salt);
  v.Iterations = iterations;
  // The server keeps the hash of the client key rather than the key itself: ServerFinal recovers
  // the key from a proof and hashes it to compare.
  v.StoredKey = Sha256(Hmac(salted, "Client Key"));
  v.ServerKey = Hmac(salted, "Server Key");
  return v;
}

TScramVerifier MakeScramVerifier(std::string_view password, int iterations) {
  return MakeScramVerifier(password, RandomBytes(16), iterations);
}

TScramVerifier MakeDecoyVerifier(std::string_view user, std::string_view serverSecret) {
  TScramVerifier v;
  // Keyed by the secret and the name, the salt is the same on every attempt for one user, as a
  // real one would be, and its 16 bytes match the length of the random salts above. The differing
  // prefixes keep the three derived values apart.
  v.Salt = Hmac(serverSecret, "salt:" + std::string(user)).substr(0, 16);
  v.Iterations = 4096;
  v.StoredKey = Hmac(serverSecret, "stored:" + std::string(user));
  v.ServerKey = Hmac(serverSecret, "server:" + std::string(user));
  return v;
}

// ---- client ------------------------------------------------------------------------

TScramClient::TScramClient(std::string user, std::string password, std::string nonce,
                           std::optional<std::string> binding)
    : FUser(std::move(user)),
      FPassword(std::move(password)),
      FNonce(std::move(nonce)),
      FGs2Header(binding ? kGs2BoundHeader : kGs2Header),
      FBinding(binding.value_or(std::string())) {
  // An empty binding would announce the bound form while binding to nothing.
  if (binding && binding->empty()) Refuse("No channel binding data");
  if (FNonce.empty()) FNonce = MakeScramNonce();
  FClientFirstBare = "n=" + EscapeName(FUser) + ",r=" + FNonce;
}

std::string TScramClient::ClientFirst() const { return FGs2Header + FClientFirstBare; }

std::string TScramClient::ClientFinal(std::string_view serverFirst) {
  const auto attrs = Attributes(serverFirst);
  const std::string_view nonce = Expect(attrs, 0, 'r');
  const std::string_view salt64 = Expect(attrs, 1, 's');
  const int iterations = ParseIterations(Expect(attrs, 2, 'i'));
  // The server must add something of its own: a nonce equal to ours is refused as well as one that
  // does not begin with it.
  if (nonce.size() <= FNonce.size() || nonce.substr(0, FNonce.size()) != FNonce || !ValidNonce(nonce))
    Refuse("Server nonce does not extend the client nonce");
  // Checked before the key derivation, whose cost grows with the count the server names.
  if (iterations < kMinScramIterations || iterations > kMaxScramIterations)
    Refuse("Iteration count out of range");
  const auto salt = Base64Decode(salt64);
  // Base64Decode turns an empty text into an empty string, not nullopt, so both cases need a test.
  if (!salt || salt->empty()) Refuse("Bad salt");

  const std::string withoutProof =
      "c=" + ChannelBindingAttribute(FGs2Header, FBinding) + ",r=" + std::string(nonce);
  // The server's message goes in exactly as received, including attributes after the third, which
  // are not read here.
  FAuthMessage = FClientFirstBare + "," + std::string(serverFirst) + "," + withoutProof;
  const std::string salted = SaltedPassword(FPassword, *salt, iterations);
  const std::string clientKey = Hmac(salted, "Client Key");
  const std::string storedKey = Sha256(clientKey);
  // The proof is the client key masked by a signature that a holder of the stored key can compute,
  // so the server can unmask it.
  const std::string proof = Xor(clientKey, Hmac(storedKey, FAuthMessage));
  // Kept for VerifyServerFinal, which refuses every signature while this is empty, that is, until
  // ClientFinal has run.
  FServerSignature = Hmac(Hmac(salted, "Server Key"), FAuthMessage);
  return withoutProof + ",p=" + Base64Encode(proof);
}

void TScramClient::VerifyServerFinal(std::string_view serverFinal) const {
  if (serverFinal.substr(0, 2) != "v=") Refuse("Server did not prove its identity");
  const auto signature = Base64Decode(serverFinal.substr(2));
  if (!signature || FServerSignature.empty() || !ConstantTimeEquals(*signature, FServerSignature))
    Refuse("Server signature does not match");
}

// ---- server ------------------------------------------------------------------------

TScramServer::TScramServer(std::string nonce, std::optional<std::string> binding)
    : FNonce(std::move(nonce)), FBinding(std::move(binding)) {
  if (FNonce.empty()) FNonce = MakeScramNonce();
}

std::string TScramServer::ReadClientFirst(std::string_view clientFirst) {
  // Over TLS only the bound form is served, so a relay that terminates TLS cannot pass a
  // login on; without TLS there is nothing to bind to.
  // "y" is accepted without TLS, where there is truly nothing to bind to; over TLS it would
  // mean the binding was stripped on the way, so it is refused there like "n".
  std::string_view header = FBinding ? kGs2BoundHeader : kGs2Header;
  if (!FBinding && clientFirst.substr(0, 3) == kGs2CouldBindHeader) header = kGs2CouldBindHeader;
  // Kept because the client repeats its header in the c= attribute of its last message:
  // ServerFinal expects "biws" after "n,," and "eSws" after "y,,".
  FGs2Header = std::string(header);
  if (clientFirst.substr(0, header.size()) != header)
    Refuse(FBinding ? "Only SCRAM with tls-server-end-point binding is served over TLS"
                    : "Only SCRAM without channel binding is served without TLS");
  FClientFirstBare = std::string(clientFirst.substr(header.size()));
  const auto attrs = Attributes(FClientFirstBare);
  // Exactly a name and a nonce; extensions are refused rather than ignored.
  if (attrs.size() != 2) Refuse("Unsupported SCRAM attributes");
  const std::string user = UnescapeName(Expect(attrs, 0, 'n'));
  FClientNonce = std::string(Expect(attrs, 1, 'r'));
  if (user.empty() || user.size() > kMaxNameLength) Refuse("Bad user name");
  if (!ValidNonce(FClientNonce)) Refuse("Bad client nonce");
  return user;
}

std::string TScramServer::ServerFirst(const TScramVerifier& verifier) {
  // Copied, so the caller's verifier need not live until ServerFinal.
  FVerifier = verifier;
  FServerFirst = "r=" + FClientNonce + FNonce + ",s=" + Base64Encode(verifier.Salt) +
                 ",i=" + std::to_string(verifier.Iterations);
  return FServerFirst;
}

std::string TScramServer::ServerFinal(std::string_view clientFinal) {
  if (FServerFirst.empty()) Refuse("SCRAM messages out of order");
  const auto attrs = Attributes(clientFinal);
  if (attrs.size() != 3) Refuse("Unsupported SCRAM attributes");
  const std::string expected = FBinding ? ChannelBindingAttribute(kGs2BoundHeader, *FBinding)
                                        : ChannelBindingAttribute(FGs2Header, "");
  // The client's final message repeats the header and binding data under its proof, so a change to
  // either on the way shows up here.
  if (!ConstantTimeEquals(Expect(attrs, 0, 'c'), expected)) Refuse("Channel binding does not match");
  if (Expect(attrs, 1, 'r') != FClientNonce + FNonce) Refuse("Nonce does not match");
  const auto proof = Base64Decode(Expect(attrs, 2, 'p'));
  // The proof covers the message up to but not including itself. The check above has shown that
  // the third attribute is 'p', and values hold no comma, so this search finds it.
  const size_t proofAt = clientFinal.rfind(",p=");
  const std::string authMessage =
      FClientFirstBare + "," + FServerFirst + "," + std::string(clientFinal.substr(0, proofAt));
  const std::string signature = Hmac(FVerifier.StoredKey, authMessage);
  // Undecodable, wrongly sized and wrong proofs give the same message, so the reply does not tell
  // them apart.
  if (!proof || proof->size() != signature.size()) Refuse("Authentication failed");
  const std::string clientKey = Xor(*proof, signature);
  if (!ConstantTimeEquals(Sha256(clientKey), FVerifier.StoredKey)) Refuse("Authentication failed");
  return "v=" + Base64Encode(Hmac(FVerifier.ServerKey, authMessage));
}

}  // namespace ds::wire
