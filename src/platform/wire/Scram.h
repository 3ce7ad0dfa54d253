#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ds::wire {

/// What the server keeps of a password: salt, iteration count, StoredKey and ServerKey
/// (raw bytes). The password itself is never stored.
struct TScramVerifier {
  std::string Salt;
  int Iterations = 4096;
  std::string StoredKey;
  std::string ServerKey;
  bool operator==(const TScramVerifier&) const = default;
};

/// Derives a verifier from a password with a fresh random salt.
TScramVerifier MakeScramVerifier(std::string_view password, int iterations = 4096);
/// Derives a verifier from a password with the given salt.
TScramVerifier MakeScramVerifier(std::string_view password, std::string_view salt, int iterations);

/// Standard base64 with padding.
std::string Base64Encode(std::string_view bytes);
/// Decodes standard base64; empty when the text is not valid base64.
std::optional<std::string> Base64Decode(std::string_view text);
/// Random printable nonce text of about 32 characters.
std::string MakeScramNonce();
/// n random bytes from the system's generator, for secrets.
std::string MakeRandomSecret(size_t n);
/// Compares in time that depends on the length only.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

/// Client side of SCRAM-SHA-256; with channel binding data it is SCRAM-SHA-256-PLUS with
/// tls-server-end-point.
class TScramClient {
 public:
  /// Nonce empty: a random one. binding: the server certificate's tls-server-end-point
  /// hash, or none for plain SCRAM-SHA-256.
  TScramClient(std::string user, std::string password, std::string nonce = {},
               std::optional<std::string> binding = std::nullopt);
  /// "n,,n=user,r=nonce" ("p=tls-server-end-point,,n=user,r=nonce" with binding).
  std::string ClientFirst() const;
  /// Checks the server-first message and returns the client-final message with the proof.
  /// Raises EDSAuthenticationError on a malformed challenge, a nonce that does not extend
  /// ours, or an iteration count outside the accepted range.
  std::string ClientFinal(std::string_view serverFirst);
  /// Checks the server-final message ("v=..."); raises EDSAuthenticationError otherwise.
  void VerifyServerFinal(std::string_view serverFinal) const;

 private:
  std::string FUser, FPassword, FNonce, FGs2Header, FBinding;
  std::string FClientFirstBare, FAuthMessage, FServerSignature;
};

/// Server side of SCRAM-SHA-256. For an unknown user, pass a decoy verifier (see
/// MakeDecoyVerifier) so that the exchange looks the same and fails at the proof.
class TScramServer {
 public:
  /// Nonce empty: a random one. binding: this server's tls-server-end-point hash over TLS,
  /// which the client must then bind to (SCRAM-SHA-256-PLUS); none without TLS, where the
  /// client must not ask for binding.
  explicit TScramServer(std::string nonce = {}, std::optional<std::string> binding = std::nullopt);
  /// Parses the client-first message and returns the user name; raises EDSAuthenticationError
  /// when malformed (channel binding asked for, bad attributes, bad names).
  std::string ReadClientFirst(std::string_view clientFirst);
  /// The server-first message for the user's verifier.
  std::string ServerFirst(const TScramVerifier& verifier);
  /// Checks the client-final message; returns the server-final message when the proof
  /// matches, raises EDSAuthenticationError otherwise.
  std::string ServerFinal(std::string_view clientFinal);

 private:
  std::string FNonce, FClientNonce, FClientFirstBare, FServerFirst;
  std::string FGs2Header;  // as the client sent it
  std::optional<std::string> FBinding;
  TScramVerifier FVerifier;
};

/// A stable, fake verifier for a user that does not exist, derived from a server secret.
TScramVerifier MakeDecoyVerifier(std::string_view user, std::string_view serverSecret);

}  // namespace ds::wire
