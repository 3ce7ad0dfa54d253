/*
 * Runs both sides of a SCRAM-SHA-256 login against each other and against the published test
 * vector. The steps of an exchange depend on each other: the server reads the client's first
 * message, answers with salt and iteration count from a verifier, checks the client's proof and
 * returns its own signature, which the client verifies last. Fixed nonces make messages
 * predictable where exact text is compared. Refusals at either side are expected as
 * EDSAuthenticationError.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "platform/wire/Scram.h"
#include "platform/wire/WireErrors.h"

using namespace ds::wire;

namespace {

// RFC 7677, section 3.
const char* kClientNonce = "rOprNGfwEbeRWgbNEkqO";
const char* kServerNonce = "%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";
const char* kClientFirst = "n,,n=user,r=rOprNGfwEbeRWgbNEkqO";
// The nonce in r= is the client's followed by the server's, and s= and i= repeat the salt and
// iteration count given to RfcVerifier. Changing one of these constants breaks the proofs in the
// two final messages.
const char* kServerFirst = "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
const char* kClientFinal =
    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
const char* kServerFinal = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";

// Base64Decode returns an optional, which may be dereferenced here because the salt is a valid
// constant. The salt is passed in, since a generated one would give different messages on each
// run.
TScramVerifier RfcVerifier() { return MakeScramVerifier("pencil", *Base64Decode("W22ZaJ0SNY7soEsUEjb6gQ=="), 4096); }

// A full exchange between our client and server; returns the server-final message.
std::string Exchange(const std::string& user, const std::string& password, const TScramVerifier& verifier) {
  TScramClient client(user, password);
  TScramServer server;
  EXPECT_EQ(server.ReadClientFirst(client.ClientFirst()), user);
  // The calls run from the inside out: server-first, then the client's proof, then the server's
  // check of it. A wrong password therefore throws here, before the client has anything to verify.
  const std::string final = server.ServerFinal(client.ClientFinal(server.ServerFirst(verifier)));
  client.VerifyServerFinal(final);
  return final;
}

}  // namespace

TEST(ScramTest, ClientMatchesTheRfc7677Vector) {
  TScramClient client("user", "pencil", kClientNonce);
  EXPECT_EQ(client.ClientFirst(), kClientFirst);
  EXPECT_EQ(client.ClientFinal(kServerFirst), kClientFinal);
  EXPECT_NO_THROW(client.VerifyServerFinal(kServerFinal));
  // Well-formed, but not the signature the client worked out in ClientFinal. This is how the
  // client notices a server that does not know the verifier.
  EXPECT_THROW(client.VerifyServerFinal("v=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="), EDSAuthenticationError);
}

TEST(ScramTest, ServerMatchesTheRfc7677Vector) {
  TScramServer server(kServerNonce);
  EXPECT_EQ(server.ReadClientFirst(kClientFirst), "user");
  EXPECT_EQ(server.ServerFirst(RfcVerifier()), kServerFirst);
  EXPECT_EQ(server.ServerFinal(kClientFinal), kServerFinal);
}

TEST(ScramTest, VerifierNeverHoldsThePassword) {
  const TScramVerifier v = MakeScramVerifier("pencil");
  EXPECT_EQ(v.Salt.size(), 16u);
  // StoredKey and ServerKey are SHA-256 results, hence 32 bytes whatever the length of the
  // password.
  EXPECT_EQ(v.StoredKey.size(), 32u);
  EXPECT_EQ(v.ServerKey.size(), 32u);
  EXPECT_NE(MakeScramVerifier("pencil").Salt, v.Salt);  // fresh salt each time
  EXPECT_EQ(v.StoredKey.find("pencil"), std::string::npos);
}

TEST(ScramTest, RoundTripsAndRefusals) {
  const TScramVerifier alice = MakeScramVerifier("s3cret, with = signs");
  EXPECT_NO_THROW(Exchange("alice", "s3cret, with = signs", alice));
  // Comma and equals sign separate the fields of a SCRAM message, so the name a=b,c is sent as
  // a=3Db=2Cc. Exchange checks that the server gets the plain name back.
  EXPECT_NO_THROW(Exchange("a=b,c", "pw", MakeScramVerifier("pw")));  // escaped names
  EXPECT_THROW(Exchange("alice", "wrong", alice), EDSAuthenticationError);
  // A decoy lets the exchange for an unknown user run up to the proof and fail there, with the
  // same exception type as a wrong password.
  EXPECT_THROW(Exchange("ghost", "anything", MakeDecoyVerifier("ghost", "server secret")), EDSAuthenticationError);
}

TEST(ScramTest, ChannelBindingMustMatchOnBothSides) {
  using TBinding = std::optional<std::string>;
  struct TCase {
    const char* Name;
    TBinding Client, Server;
    bool Passes;
  };
  const std::string mine(32, 'A'), relays(32, 'B');
  const std::vector<TCase> cases = {
      {"both bound to the server's certificate", mine, mine, true},
      {"neither bound (plain TCP)", std::nullopt, std::nullopt, true},
      {"client bound to a relay's certificate", relays, mine, false},
      {"unbound client on a TLS server", std::nullopt, mine, false},
      {"bound client on a plain server", mine, std::nullopt, false},
  };
  const TScramVerifier verifier = MakeScramVerifier("pw");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TScramClient client("user", "pw", {}, c.Client);
    TScramServer server({}, c.Server);
    // The whole exchange is one callable because a mismatch may be refused at different steps, by
    // the first message or by the later check of the proof.
    auto run = [&] {
      server.ReadClientFirst(client.ClientFirst());
      client.VerifyServerFinal(server.ServerFinal(client.ClientFinal(server.ServerFirst(verifier))));
    };
    if (c.Passes) EXPECT_NO_THROW(run());
    else EXPECT_THROW(run(), EDSAuthenticationError);
  }
  // The bound form names its type and carries header and data in c= (RFC 5802, 5929).
  TScramClient bound("user", "pw", "nonce", mine);
  EXPECT_EQ(bound.ClientFirst(), "p=tls-server-end-point,,n=user,r=nonce");
  const std::string final = bound.ClientFinal("r=nonce123,s=" + Base64Encode("salt") + ",i=4096");
  // Base64 text has no comma, so the first comma ends the c= field. What it encodes is the header
  // of the first message followed directly by the binding data.
  EXPECT_EQ(final.substr(0, final.find(',')), "c=" + Base64Encode("p=tls-server-end-point,," + mine));
}

// A client that could bind but finds no binding offered sends "y,," (RFC 5802, section 6):
// fine without TLS, a stripped binding over TLS.
TEST(ScramTest, TheCouldBindFlagPassesOnlyWithoutTls) {
  const TScramVerifier verifier = MakeScramVerifier("pw", "salty", 4096);
  // Computes the client's proof by hand, since TScramClient offers no way to send this flag. The
  // password, salt and iteration count have to match the verifier above, or the proof would be
  // refused for the wrong reason.
  const auto proofFor = [&](const std::string& bare, const std::string& serverFirst, const std::string& withoutProof) {
    unsigned char salted[32], clientKey[32], storedKey[32], signature[32];
    unsigned int n = 0;
    PKCS5_PBKDF2_HMAC("pw", 2, reinterpret_cast<const unsigned char*>("salty"), 5, 4096, EVP_sha256(), 32, salted);
    HMAC(EVP_sha256(), salted, 32, reinterpret_cast<const unsigned char*>("Client Key"), 10, clientKey, &n);
    SHA256(clientKey, 32, storedKey);
    // The signed text is the first message without its "y,," header, the server's answer and the
    // final message without its proof, joined by commas.
    const std::string auth = bare + "," + serverFirst + "," + withoutProof;
    HMAC(EVP_sha256(), storedKey, 32, reinterpret_cast<const unsigned char*>(auth.data()), auth.size(), signature, &n);
    // The proof is the client key XORed with the signature. It overwrites clientKey, so storedKey
    // has to be derived before this.
    for (int i = 0; i < 32; ++i) clientKey[i] ^= signature[i];
    return withoutProof + ",p=" + Base64Encode(std::string(reinterpret_cast<char*>(clientKey), 32));
  };
  const std::string bare = "n=user,r=cnonce";
  {
    TScramServer plain("snonce");
    EXPECT_EQ(plain.ReadClientFirst("y,," + bare), "user");
    const std::string first = plain.ServerFirst(verifier);
    // The nonce is cnonce followed by snonce, the two fixed values of this exchange. In the next
    // block the proof is computed over the altered header and fits it, so the header is the one
    // reason left to refuse it.
    EXPECT_NO_THROW(plain.ServerFinal(proofFor(bare, first, "c=" + Base64Encode("y,,") + ",r=cnoncesnonce")));
  }
  {
    TScramServer plain("snonce");
    plain.ReadClientFirst("y,," + bare);
    const std::string first = plain.ServerFirst(verifier);
    // The header in c= must be the one the first message had.
    EXPECT_THROW(plain.ServerFinal(proofFor(bare, first, "c=biws,r=cnoncesnonce")), EDSAuthenticationError);
  }
  TScramServer tls("snonce", std::string(32, 'A'));
  EXPECT_THROW(tls.ReadClientFirst("y,," + bare), EDSAuthenticationError);
}

TEST(ScramTest, DecoyIsStablePerUserAndSecret) {
  // The same user must get the same salt on each attempt, as a real account would; a salt that
  // changed would reveal that the user does not exist.
  EXPECT_EQ(MakeDecoyVerifier("ghost", "k"), MakeDecoyVerifier("ghost", "k"));
  EXPECT_NE(MakeDecoyVerifier("ghost", "k").Salt, MakeDecoyVerifier("other", "k").Salt);
  EXPECT_NE(MakeDecoyVerifier("ghost", "k").Salt, MakeDecoyVerifier("ghost", "k2").Salt);
}

TEST(ScramTest, ServerRefusesMalformedClientMessages) {
  // Among these are a header with a part missing, an unsupported binding type, a login on behalf
  // of another name, fields in the wrong order, an equals sign that starts no escape, and an
  // unknown extension.
  const std::vector<std::string> firsts = {
      "", "y,n=user,r=abc", "p=tls-unique,,n=user,r=abc", "n,a=admin,n=user,r=abc", "n,,r=abc,n=user",
      "n,,n=,r=abc", "n,,n=us=er,r=abc", "n,,n=user,r=", "n,,n=user,r=a,b", "n,,n=user,r=abc,m=ext",
  };
  for (const auto& first : firsts) {
    TScramServer server;
    EXPECT_THROW(server.ReadClientFirst(first), EDSAuthenticationError) << first;
  }
  const std::vector<std::string> finals = {
      "", "c=biws,r=rOprNGfwEbeRWgbNEkqO,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",  // nonce cut short
      "c=eSws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
      "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=!!!",
      "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=AAAA",
      "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0",
  };
  for (const auto& final : finals) {
    // A new server for each message, brought to the point where it expects the final one. Without
    // the two calls below it would have no nonce or verifier to judge the message by.
    TScramServer server(kServerNonce);
    server.ReadClientFirst(kClientFirst);
    server.ServerFirst(RfcVerifier());
    EXPECT_THROW(server.ServerFinal(final), EDSAuthenticationError) << final;
  }
}

TEST(ScramTest, ClientRefusesDoubtfulChallenges) {
  const std::vector<std::string> challenges = {
      "r=someoneelse,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",             // nonce not ours
      "r=rOprNGfwEbeRWgbNEkqO,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",    // not extended
      "r=rOprNGfwEbeRWgbNEkqOxyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1",    // too few iterations
      "r=rOprNGfwEbeRWgbNEkqOxyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=99999999",  // too many
      "r=rOprNGfwEbeRWgbNEkqOxyz,s=***,i=4096",
      "r=rOprNGfwEbeRWgbNEkqOxyz,i=4096",
      "garbage",
  };
  for (const auto& challenge : challenges) {
    // The nonce is fixed so that most challenges can start with it and fail for the reason noted
    // beside them, not for a foreign nonce.
    TScramClient client("user", "pencil", kClientNonce);
    EXPECT_THROW(client.ClientFinal(challenge), EDSAuthenticationError) << challenge;
  }
  TScramClient fresh("user", "pencil", kClientNonce);
  EXPECT_THROW(fresh.VerifyServerFinal(kServerFinal), EDSAuthenticationError);  // no exchange yet
}

TEST(ScramTest, Base64) {
  // One to three bytes cover the three padding lengths: "f" is 01100110, split into 011001 (Z) and
  // 100000 (g), then two signs of padding. The last string needs its length, as it starts with a
  // NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff", 2), "AP8="}};
  for (const auto& [raw, text] : cases) {
    EXPECT_EQ(Base64Encode(raw), text);
    EXPECT_EQ(Base64Decode(text), raw) << text;
  }
  // Refused text gives an empty optional, unlike the empty text above, which decodes to an empty
  // string. The cases are wrong lengths, a foreign character, and padding before or between data.
  for (const char* bad : {"Zg=", "Z===", "Zm9v!", "Zg==Zg==", "=Zm9"}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}
